// qv service on Linux, through systemctl --user.
#include "service/systemd.h"

#include "platform/build_target.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "service/tools.h"
#include "service/unit.h"
#include "ui/messages.h"

namespace service {

namespace {

base::Err systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--user"};
  all.insert(all.end(), args.begin(), args.end());
  return run("systemctl", all);
}

std::string unitPath(const std::string& id) {
  base::Result<std::string> dir = unitDir();
  if (!dir.ok()) ui::die("%v", dir.error());
  return platform::joinPath(*dir, unitName(id));
}

}  // namespace

bool systemdUser() { return platform::kServiceManager == platform::ServiceManager::SystemdUser; }

void requireUserManager() {
  // Exits with 0 only when the user's manager answers.
  if (base::Err err = runQuiet("systemctl", {"--user", "show-environment"}))
    ui::die(
        "background services on Linux need a systemd user session (systemctl --user "
        "show-environment: %v)",
        *err);
}

void installUnit(const std::string& id, const std::string& exe,
                 const std::vector<std::string>& taskArgs, const std::string& homeDir,
                 const std::string& logPath, const std::string& frpcPath) {
  base::Result<std::string> dir = unitDir();
  if (!dir.ok()) ui::die("%v", dir.error());
  if (base::Err err = platform::makeDirs(*dir, 0700)) ui::die("%v", *err);
  std::string path = platform::joinPath(*dir, unitName(id));
  std::string unit = systemdUnit(id, exe, taskArgs, homeDir, logPath, frpcPath);
  if (base::Err err = platform::replaceFile(path, unit, 0600)) ui::die("%v", *err);
  if (base::Err err = systemctl({"daemon-reload"})) ui::die("systemctl failed: %v", *err);
  if (base::Err err = systemctl({"enable", unitName(id)})) ui::die("systemctl failed: %v", *err);
  // Starts a stopped unit, and a running one again, so that a tunnel
  // installed over another runs with the new unit.
  if (base::Err err = systemctl({"restart", unitName(id)})) ui::die("systemctl failed: %v", *err);
}

std::string lingerNote() {
  std::string user = platform::envOr("USER");
  if (!user.empty()) {
    base::Result<std::string> out =
        platform::runForOutput("loginctl", {"show-user", user, "--property=Linger"});
    if (out.ok() && out->substr(0, out->find('\n')) == "Linger=yes") return "";
  }
  return "To keep it running while you are logged out: loginctl enable-linger\n";
}

void unitList() {
  requireUserManager();
  systemctl({"list-units", "--all", "--no-pager", "qv-*.service"});
}

void unitStatus(const std::string& id) {
  requireUserManager();
  // Exits with 3 for a unit that is not running: the output says it all.
  systemctl({"status", "--no-pager", unitName(id)});
}

void unitUninstall(const std::string& id) {
  requireUserManager();
  std::string path = unitPath(id);
  base::Err disabled = runQuiet("systemctl", {"--user", "disable", "--now", unitName(id)});
  bool existed = platform::exists(path);
  if (existed) {
    if (base::Err err = platform::removeFile(path)) ui::die("%v", *err);
  }
  if (base::Err err = systemctl({"daemon-reload"})) ui::die("systemctl failed: %v", *err);
  if (!existed && disabled) ui::die("systemctl failed: %v", *disabled);
  platform::writeOut("Removed " + id + ".\n");
}

}  // namespace service
