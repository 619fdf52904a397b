// qv service install: checks with the service, then the task or the unit.
#include "frpc/install.h"
#include "api/endpoints.h"
#include "base/format.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "service/service.h"
#include "service/systemd.h"
#include "service/task.h"
#include "service/tools.h"
#include "service/unit.h"
#include "state/config.h"
#include "state/home.h"
#include "tunnel/target.h"

namespace service {

namespace {

// The absolute path of this program, links resolved, for the task to run.
base::Result<std::string> selfPath() {
  base::Result<std::string> path = platform::executablePath();
  if (!path.ok()) return base::Error{base::format("cannot find the qv binary: %v", {path.error()})};
  return path;
}

// The task runs its command line through cmd.exe: refuse texts that cmd.exe
// would read as more than the text itself, and texts its XML can't carry.
base::Err checkCommandLine(const std::string& homeDir, const std::string& exe,
                           const std::string& frpc, const tunnel::HttpArgs& a) {
  const std::pair<const char*, std::string> texts[] = {
      {"the home directory", homeDir},
      {"the path of qv", exe},
      {"the target", a.where.text()},
      {"the name", a.name},
      {"QV_FRPC", frpc},
  };
  for (auto check : {cmdSafe, taskSafe}) {
    for (const auto& [what, text] : texts) {
      if (base::Err err = check(what, text); err.failed()) return err;
    }
  }
  return std::nullopt;
}

// The unit carries each text as a quoted word or a path: refuse what it
// cannot carry.
base::Err checkUnitTexts(const std::string& homeDir, const std::string& exe,
                         const std::string& frpc, const tunnel::HttpArgs& a) {
  base::Err err = unitPathSafe("the home directory", homeDir);
  if (err.ok()) err = unitProgramSafe("the path of qv", exe);
  if (err.ok()) err = unitSafe("the target", a.where.text());
  if (err.ok()) err = unitSafe("the name", a.name);
  if (err.ok() && !frpc.empty()) err = unitPathSafe("QV_FRPC", frpc);
  return err;
}

// The frpc given in QV_FRPC, as an absolute path, for the background run
// (which starts in another directory); empty when QV_FRPC is not set.
base::Result<std::string> frpcFromEnv() {
  std::string frpc = platform::envOr("QV_FRPC");
  if (frpc.empty()) return std::string();
  return platform::absolutePath(frpc);
}

// The Task Scheduler: the definition goes to schtasks through a file. The
// first line of the report.
// schtasks /Create of the task from its definition, through a file that
// is removed on every way out, a failed /Create included.
base::Err createTask(const std::string& task, const std::string& file,
                     const std::string& definition) {
  platform::TempFile temp(file);
  if (base::Err err = platform::writeFile(file, definition, 0600); err.failed()) return err;
  if (base::Err err = run("schtasks", {"/Create", "/TN", task, "/XML", file, "/F"}); err.failed())
    return base::fail(base::format("schtasks failed: %v", {*err}));
  return std::nullopt;
}

base::Result<std::string> installTask(const std::string& id, const std::string& exe,
                                      const std::vector<std::string>& taskArgs,
                                      const std::string& homeDir, const std::string& logs,
                                      const std::string& frpc) {
  std::string task = taskName(id);
  if (base::Err err = createTask(task, platform::joinPath(homeDir, id + ".task.xml"),
                                 windowsTask(id, exe, taskArgs, homeDir, logs, frpc));
      err.failed())
    return *err;
  // A task installed over another may still run with the old definition,
  // and /Run does not start a second instance: end it first. This fails
  // harmlessly when none runs.
  (void)runQuiet("schtasks", {"/End", "/TN", task});
  // A task that does not start now still starts at the next log-on.
  (void)run("schtasks", {"/Run", "/TN", task});
  return "Installed task " + task + ". It starts when you log in.\n";
}

}  // namespace

base::Err serviceInstall(const std::vector<std::string>& args) {
  base::Result<tunnel::HttpArgs> parsed = tunnel::parseHTTPArgs("service install", args);
  if (!parsed.ok()) return parsed.err();
  const tunnel::HttpArgs& a = *parsed;
  base::Result<state::Config> loaded = state::loadConfig();
  if (!loaded.ok()) return loaded.err();
  const state::Config& c = *loaded;
  if (c.token.empty())
    return base::fail(base::format(
        "background services need an account (anonymous tunnels expire after 24 hours): qv login "
        "<token>, token from %s/dashboard",
        {c.host}));
  base::Result<std::string> homeDir = state::home();
  if (!homeDir.ok()) return homeDir.err();
  base::Result<std::string> exe = selfPath();
  if (!exe.ok()) return exe.err();
  base::Result<std::string> frpc = frpcFromEnv();
  if (!frpc.ok()) return frpc.err();
  if (systemdUser()) {
    if (base::Err err = checkUnitTexts(*homeDir, *exe, *frpc, a); err.failed()) return err;
    if (base::Err err = requireUserManager(); err.failed()) return err;
  } else {
    if (base::Err err = checkCommandLine(*homeDir, *exe, *frpc, a); err.failed()) return err;
  }

  api::Me me;
  if (base::Err err = api::fetchMe(c, me); err.failed()) return err;
  if (!a.name.empty()) {
    api::NameResp granted;
    if (base::Err err = api::reserveName(c, a.name, false, granted); err.failed()) return err;
  }
  if (base::Result<std::string> ready = frpc::ensureFrpc(); !ready.ok()) return ready.err();
  // The background run reads config.json alone: it gets the host and the
  // token just checked, QV_HOST and QV_TOKEN included.
  if (base::Err err = state::saveConfig(c); err.failed()) return err;

  base::Result<std::string> logs = state::logDir();
  if (!logs.ok()) return logs.err();
  if (base::Result<std::string> made = state::makeHome(); !made.ok()) return made.err();
  if (base::Err err = platform::makeDirs(*logs, 0700); err.failed()) return err;
  std::string id = serviceID(a.where.host, a.where.port, a.name);
  std::vector<std::string> taskArgs = {"http", a.where.text()};
  if (!a.name.empty()) taskArgs.insert(taskArgs.end(), {"--name", a.name});
  std::string out;
  if (systemdUser()) {
    if (base::Err err = installUnit(id, *exe, taskArgs, *homeDir,
                                    platform::joinPath(*logs, id + ".log"), *frpc);
        err.failed())
      return err;
    out = "Installed user service " + unitName(id) + ". It starts when you log in.\n";
  } else {
    base::Result<std::string> installed = installTask(id, *exe, taskArgs, *homeDir, *logs, *frpc);
    if (!installed.ok()) return installed.err();
    out = *installed;
  }
  if (a.name.empty())
    out +=
        "Note: without --name the URL is a random name. It stays the same across restarts, but "
        "changes if the\n"
        "service is down for more than 10 minutes. Reserved names (paid plans) never change.\n";
  out +=
      "Status: qv service status " + shortID(id) + "   Logs: qv service logs " + shortID(id) + "\n";
  if (systemdUser()) out += lingerNote();
  platform::writeOut(out);
  return std::nullopt;
}

}  // namespace service
