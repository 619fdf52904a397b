// Background tunnels as systemd user units, managed through systemctl
// --user and followed through tail (Linux).
#include "base/format.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "service/id.h"
#include "service/manager.h"
#include "service/tools.h"
#include "service/unit.h"

namespace service {

namespace {

base::Err systemctl(state::Processes& ps, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--user"};
  all.insert(all.end(), args.begin(), args.end());
  return run(ps, "systemctl", all);
}

base::Error systemctlFailed(const base::Error& err) {
  return base::Error{base::format("systemctl failed: %v", {err})};
}

base::Result<std::string> unitPath(const std::string& id) {
  base::Result<std::string> dir = unitDir();
  if (!dir.ok()) return dir;
  return platform::joinPath(*dir, unitName(id));
}

// An error unless systemctl --user reaches the user's manager.
base::Err requireUserManager(state::Processes& ps) {
  // Exits with 0 only when the user's manager answers.
  base::Err err = runQuiet(ps, "systemctl", {"--user", "show-environment"});
  if (err.ok()) return err;
  return base::fail(
      base::format("background services on Linux need a systemd user session (systemctl --user "
                   "show-environment: %v)",
                   {*err}));
}

class SystemdUser : public Manager {
 public:
  explicit SystemdUser(state::Context& ctx) : ctx_(ctx), ps_(ctx.processes()) {}

  // The unit carries each text as a quoted word or a path: refuse what it
  // cannot carry.
  base::Err checkInstall(const Background& b) override {
    base::Err err = unitPathSafe("the home directory", b.homeDir);
    if (err.ok()) err = unitProgramSafe("the path of qv", b.exe);
    if (err.ok()) err = unitSafe("the target", b.target);
    if (err.ok()) err = unitSafe("the name", b.name);
    if (err.ok() && !b.frpc.empty()) err = unitPathSafe("QV_FRPC", b.frpc);
    if (err.failed()) return err;
    return requireUserManager(ps_);
  }

  // Writes the unit (replacing one of that name), reloads the manager,
  // enables the unit and starts it, or restarts it when it runs.
  base::Result<std::string> install(const Background& b) override {
    base::Result<std::string> dir = unitDir();
    if (!dir.ok()) return dir;
    if (base::Err err = platform::makeDirs(*dir, 0700); err.failed()) return *err;
    std::string path = platform::joinPath(*dir, unitName(b.id));
    std::string unit = systemdUnit(b.id, b.exe, b.args(), b.homeDir,
                                   platform::joinPath(b.logDir, logFileName(b.id)), b.frpc);
    if (base::Err err = platform::replaceFile(path, unit, 0600); err.failed()) return *err;
    if (base::Err err = systemctl(ps_, {"daemon-reload"}); err.failed())
      return systemctlFailed(*err);
    if (base::Err err = systemctl(ps_, {"enable", unitName(b.id)}); err.failed())
      return systemctlFailed(*err);
    // Starts a stopped unit, and a running one again, so that a tunnel
    // installed over another runs with the new unit.
    if (base::Err err = systemctl(ps_, {"restart", unitName(b.id)}); err.failed())
      return systemctlFailed(*err);
    return "Installed user service " + unitName(b.id) + ". It starts when you log in.\n";
  }

  // A reminder when the user's units stop at log-out (lingering off, or
  // unknown).
  std::string installNote() override {
    std::string user = platform::envOr("USER");
    if (!user.empty()) {
      base::Result<std::string> out =
          ps_.output("loginctl", {"show-user", user, "--property=Linger"});
      if (out.ok() && out->substr(0, out->find('\n')) == "Linger=yes") return "";
    }
    return "To keep it running while you are logged out: loginctl enable-linger\n";
  }

  // The unit's file is the record of an installed tunnel.
  base::Err requireInstalled(const std::string& id) override {
    base::Result<std::string> path = unitPath(id);
    if (!path.ok()) return path.err();
    if (platform::exists(*path)) return std::nullopt;
    return base::fail("no background tunnel " + id);
  }

  // The listing is systemctl's own output, whatever its exit status; so is
  // following the log until Ctrl-C.
  base::Err list() override {
    if (base::Err err = requireUserManager(ps_); err.failed()) return err;
    return runShowing(ps_, "systemctl",
                      {"--user", "list-units", "--all", "--no-pager", "qv-*.service"});
  }

  base::Result<std::vector<Installed>> installed() override {
    if (base::Err err = requireUserManager(ps_); err.failed()) return *err;
    base::Result<std::string> out =
        ps_.output("systemctl", {"--user", "list-units", "--all", "--plain", "--no-legend",
                                 "--full", "--no-pager", "qv-*.service"});
    if (!out.ok()) return systemctlFailed(out.error());
    return readUnitList(*out);
  }

  // systemctl's report, and its verdict: it exits with 3 for a unit that is
  // not running, and qv then fails too.
  base::Err status(const std::string& id) override {
    if (base::Err err = requireUserManager(ps_); err.failed()) return err;
    base::Result<base::Err> ran =
        runStarted(ps_, "systemctl", {"--user", "status", "--no-pager", unitName(id)});
    if (!ran.ok()) return ran.err();
    if (ran->ok()) return std::nullopt;
    return base::fail(
        base::format("%s is not running (systemctl status: %v)", {unitName(id), *ran}));
  }

  base::Err follow(const std::string& logPath) override {
    return runShowing(ps_, "tail", {"-n", "100", "-F", logPath});
  }

  base::Err uninstall(const std::string& id) override {
    if (base::Err err = requireUserManager(ps_); err.failed()) return err;
    base::Result<std::string> path = unitPath(id);
    if (!path.ok()) return path.err();
    // Fails harmlessly for a unit that is not loaded.
    (void)runQuiet(ps_, "systemctl", {"--user", "disable", "--now", unitName(id)});
    if (base::Err err = platform::removeFile(*path); err.failed()) return err;
    if (base::Err err = systemctl(ps_, {"daemon-reload"}); err.failed())
      return systemctlFailed(*err);
    ctx_.writeOut("Removed " + id + ".\n");
    return std::nullopt;
  }

 private:
  state::Context& ctx_;
  state::Processes& ps_;
};

}  // namespace

std::unique_ptr<Manager> newSystemdUser(state::Context& ctx) {
  return std::make_unique<SystemdUser>(ctx);
}

}  // namespace service
