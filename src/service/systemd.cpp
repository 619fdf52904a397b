// qv service on Linux, through systemctl --user.
#include "service/systemd.h"

#include "base/format.h"
#include "platform/build_target.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "service/tools.h"
#include "service/unit.h"

namespace service {

namespace {

// Manages a tunnel as a unit file together with the state of the systemd user manager, driving
// systemctl --user as child processes. Installing writes the file, then reloads, enables and
// restarts; uninstalling disables and stops the unit, removes the file and reloads. Listing,
// status and uninstall first check that the user's manager answers, while installUnit does not
// make that check itself.
base::Err systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--user"};
  all.insert(all.end(), args.begin(), args.end());
  return run("systemctl", all);
}

base::Result<std::string> unitPath(const std::string& id) {
  base::Result<std::string> dir = unitDir();
  if (!dir.ok()) return dir;
  return platform::joinPath(*dir, unitName(id));
}

base::Err systemctlFailed(const base::Err& err) {
  return base::fail(base::format("systemctl failed: %v", {*err}));
}

}  // namespace

bool systemdUser() { return platform::kServiceManager == platform::ServiceManager::SystemdUser; }

base::Err requireUserManager() {
  // Exits with 0 only when the user's manager answers.
  base::Err err = runQuiet("systemctl", {"--user", "show-environment"});
  // Success has to return here, because the message below reads *err, which holds an error only
  // after a failure.
  if (err.ok()) return err;
  return base::fail(
      base::format("background services on Linux need a systemd user session (systemctl --user "
                   "show-environment: %v)",
                   {*err}));
}

base::Err installUnit(const std::string& id, const std::string& exe,
                      const std::vector<std::string>& taskArgs, const std::string& homeDir,
                      const std::string& logPath, const std::string& frpcPath) {
  base::Result<std::string> dir = unitDir();
  if (!dir.ok()) return dir.err();
  if (base::Err err = platform::makeDirs(*dir, 0700); err.failed()) return err;
  std::string path = platform::joinPath(*dir, unitName(id));
  std::string unit = systemdUnit(id, exe, taskArgs, homeDir, logPath, frpcPath);
  // The file must be in place before daemon-reload: systemd works from the definitions it has
  // loaded, not from what is on disk.
  if (base::Err err = platform::replaceFile(path, unit, 0600); err.failed()) return err;
  if (base::Err err = systemctl({"daemon-reload"}); err.failed()) return systemctlFailed(err);
  // enable links the unit for later starts but starts nothing now, which is why a restart follows.
  if (base::Err err = systemctl({"enable", unitName(id)}); err.failed())
    return systemctlFailed(err);
  // Starts a stopped unit, and a running one again, so that a tunnel
  // installed over another runs with the new unit.
  if (base::Err err = systemctl({"restart", unitName(id)}); err.failed())
    return systemctlFailed(err);
  return std::nullopt;
}

std::string lingerNote() {
  std::string user = platform::envOr("USER");
  if (!user.empty()) {
    base::Result<std::string> out =
        platform::runForOutput("loginctl", {"show-user", user, "--property=Linger"});
    // The output is cut at its first newline, so "Linger=yes\n" matches; without a newline, find
    // gives npos and the whole text is compared. A failed loginctl or another value falls through
    // to the reminder.
    if (out.ok() && out->substr(0, out->find('\n')) == "Linger=yes") return "";
  }
  return "To keep it running while you are logged out: loginctl enable-linger\n";
}

base::Err unitList() {
  if (base::Err err = requireUserManager(); err.failed()) return err;
  // The listing is the answer, whatever systemctl's exit status.
  (void)systemctl({"list-units", "--all", "--no-pager", "qv-*.service"});
  return std::nullopt;
}

base::Err unitStatus(const std::string& id) {
  if (base::Err err = requireUserManager(); err.failed()) return err;
  // Exits with 3 for a unit that is not running: the output says it all.
  (void)systemctl({"status", "--no-pager", unitName(id)});
  return std::nullopt;
}

base::Err unitUninstall(const std::string& id) {
  if (base::Err err = requireUserManager(); err.failed()) return err;
  base::Result<std::string> path = unitPath(id);
  if (!path.ok()) return path.err();
  // Kept rather than returned at once, so that a failure here does not stop the file from being
  // removed.
  base::Err disabled = runQuiet("systemctl", {"--user", "disable", "--now", unitName(id)});
  bool existed = platform::exists(*path);
  if (existed) {
    if (base::Err err = platform::removeFile(*path); err.failed()) return err;
  }
  if (base::Err err = systemctl({"daemon-reload"}); err.failed()) return systemctlFailed(err);
  // The failed disable counts only when there was no file either; a removed file makes the call
  // succeed.
  if (!existed && disabled.failed()) return systemctlFailed(disabled);
  platform::writeOut("Removed " + id + ".\n");
  return std::nullopt;
}

}  // namespace service
