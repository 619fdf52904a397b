// qv service install: checks with the service, then the task.
#include "frpc/install.h"
#include "api/endpoints.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "service/service.h"
#include "service/task.h"
#include "service/tools.h"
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
void checkCommandLine(const std::string& homeDir, const std::string& exe,
                      const tunnel::HttpArgs& a) {
  base::Err err = cmdSafe("the home directory", homeDir);
  if (!err) err = cmdSafe("the path of qv", exe);
  if (!err) err = cmdSafe("the target", a.where.text());
  if (!err) err = cmdSafe("the name", a.name);
  if (!err) err = taskSafe("the home directory", homeDir);
  if (!err) err = taskSafe("the path of qv", exe);
  if (!err) err = taskSafe("the target", a.where.text());
  if (!err) err = taskSafe("the name", a.name);
  if (err) ui::die("%v", *err);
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
  checkCommandLine(homeDir, exe, a);

  api::Me me;
  if (base::Err err = api::fetchMe(c, me)) ui::die("%v", *err);
  if (!a.name.empty()) {
    api::NameResp granted;
    if (base::Err err = api::reserveName(c, a.name, false, granted)) ui::die("%v", *err);
  }
  frpc::ensureFrpc();

  std::string logs = state::logDir();
  if (base::Err err = platform::makeDirs(logs, 0700)) ui::die("%v", *err);
  std::string id = serviceID(a.where.host, a.where.port, a.name);
  std::vector<std::string> taskArgs = {"http", a.where.text()};
  if (!a.name.empty()) taskArgs.insert(taskArgs.end(), {"--name", a.name});
  std::string file = platform::joinPath(homeDir, id + ".task.xml");
  if (base::Err err =
          platform::writeFile(file, windowsTask(id, exe, taskArgs, homeDir, logs), 0600))
    ui::die("%v", *err);

  std::string task = taskName(id);
  if (base::Err err = run("schtasks", {"/Create", "/TN", task, "/XML", file, "/F"}))
    ui::die("schtasks failed: %v", *err);
  platform::removeFile(file);
  run("schtasks", {"/Run", "/TN", task});

  std::string out = "Installed task " + task + ". It starts when you log in.\n";
  if (a.name.empty())
    out +=
        "Note: without --name the URL is a random name. It stays the same across restarts, but "
        "changes if the\n"
        "service is down for more than 10 minutes. Reserved names (paid plans) never change.\n";
  out +=
      "Status: qv service status " + shortID(id) + "   Logs: qv service logs " + shortID(id) + "\n";
  platform::writeOut(out);
}

}  // namespace service
