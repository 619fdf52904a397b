// qv service install: checks with the service, then the task or the unit.
#include "frpc/install.h"
#include "api/endpoints.h"
#include "platform/console.h"
#include "platform/env.h"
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
#include "ui/messages.h"

namespace service {

namespace {

// The absolute path of this program, links resolved, for the task to run.
std::string selfPath() {
  base::Result<std::string> path = platform::executablePath();
  if (!path.ok()) ui::die("cannot find the qv binary: %v", path.error());
  return *path;
}

// The task runs its command line through cmd.exe: refuse texts that cmd.exe
// would read as more than the text itself, and texts its XML can't carry.
void checkCommandLine(const std::string& homeDir, const std::string& exe, const std::string& frpc,
                      const tunnel::HttpArgs& a) {
  const std::pair<const char*, std::string> texts[] = {
      {"the home directory", homeDir},
      {"the path of qv", exe},
      {"the target", a.where.text()},
      {"the name", a.name},
      {"QV_FRPC", frpc},
  };
  for (auto check : {cmdSafe, taskSafe}) {
    for (const auto& [what, text] : texts) {
      if (base::Err err = check(what, text)) ui::die("%v", *err);
    }
  }
}

// The unit carries each text as a quoted word or a path: refuse what it
// cannot carry.
void checkUnitTexts(const std::string& homeDir, const std::string& exe, const std::string& frpc,
                    const tunnel::HttpArgs& a) {
  base::Err err = unitPathSafe("the home directory", homeDir);
  if (!err) err = unitProgramSafe("the path of qv", exe);
  if (!err) err = unitSafe("the target", a.where.text());
  if (!err) err = unitSafe("the name", a.name);
  if (!err && !frpc.empty()) err = unitPathSafe("QV_FRPC", frpc);
  if (err) ui::die("%v", *err);
}

// The frpc given in QV_FRPC, as an absolute path, for the background run
// (which starts in another directory); empty when QV_FRPC is not set.
std::string frpcFromEnv() {
  std::string frpc = platform::envOr("QV_FRPC");
  if (frpc.empty()) return "";
  base::Result<std::string> path = platform::absolutePath(frpc);
  if (!path.ok()) ui::die("%v", path.error());
  return *path;
}

// The Task Scheduler: the definition goes to schtasks through a file. The
// first line of the report.
std::string installTask(const std::string& id, const std::string& exe,
                        const std::vector<std::string>& taskArgs, const std::string& homeDir,
                        const std::string& logs, const std::string& frpc) {
  std::string file = platform::joinPath(homeDir, id + ".task.xml");
  if (base::Err err =
          platform::writeFile(file, windowsTask(id, exe, taskArgs, homeDir, logs, frpc), 0600))
    ui::die("%v", *err);

  std::string task = taskName(id);
  if (base::Err err = run("schtasks", {"/Create", "/TN", task, "/XML", file, "/F"}))
    ui::die("schtasks failed: %v", *err);
  platform::removeFile(file);
  // A task installed over another may still run with the old definition,
  // and /Run does not start a second instance: end it first. This fails
  // harmlessly when none runs.
  runQuiet("schtasks", {"/End", "/TN", task});
  run("schtasks", {"/Run", "/TN", task});
  return "Installed task " + task + ". It starts when you log in.\n";
}

}  // namespace

void serviceInstall(const std::vector<std::string>& args) {
  tunnel::HttpArgs a = tunnel::parseHTTPArgs("service install", args);
  state::Config c = state::loadConfig();
  if (c.token.empty())
    ui::die(
        "background services need an account (anonymous tunnels expire after 24 hours): qv login "
        "<token>, token from %s/dashboard",
        c.host);
  std::string homeDir = state::home();
  std::string exe = selfPath();
  std::string frpc = frpcFromEnv();
  if (systemdUser()) {
    checkUnitTexts(homeDir, exe, frpc, a);
    requireUserManager();
  } else {
    checkCommandLine(homeDir, exe, frpc, a);
  }

  api::Me me;
  if (base::Err err = api::fetchMe(c, me)) ui::die("%v", *err);
  if (!a.name.empty()) {
    api::NameResp granted;
    if (base::Err err = api::reserveName(c, a.name, false, granted)) ui::die("%v", *err);
  }
  frpc::ensureFrpc();
  // The background run reads config.json alone: it gets the host and the
  // token just checked, QV_HOST and QV_TOKEN included.
  state::saveConfig(c);

  std::string logs = state::logDir();
  if (base::Err err = state::makeHome()) ui::die("%v", *err);
  if (base::Err err = platform::makeDirs(logs, 0700)) ui::die("%v", *err);
  std::string id = serviceID(a.where.host, a.where.port, a.name);
  std::vector<std::string> taskArgs = {"http", a.where.text()};
  if (!a.name.empty()) taskArgs.insert(taskArgs.end(), {"--name", a.name});
  std::string out;
  if (systemdUser()) {
    installUnit(id, exe, taskArgs, homeDir, platform::joinPath(logs, id + ".log"), frpc);
    out = "Installed user service " + unitName(id) + ". It starts when you log in.\n";
  } else {
    out = installTask(id, exe, taskArgs, homeDir, logs, frpc);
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
}

}  // namespace service
