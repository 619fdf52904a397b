// qv service install: checks with the service, then the task.
#include "frpc/install.h"
#include "api/call.h"
#include "cli/messages.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "service/run.h"
#include "service/service.h"
#include "service/task.h"
#include "state/config.h"
#include "tunnel/target.h"

namespace {

// The task runs its command line through cmd.exe: refuse texts that cmd.exe
// would read as more than the text itself.
void checkCommandLine(const std::string& homeDir, const std::string& exe, const httpArgs& a) {
  Err err = cmdSafe("the home directory", homeDir);
  if (!err) err = cmdSafe("the path of qv", exe);
  if (!err) err = cmdSafe("the target", a.where.String());
  if (!err) err = cmdSafe("the name", a.name);
  if (err) die("%v", *err);
}

}  // namespace

void serviceInstall(const std::vector<std::string>& args) {
  httpArgs a = parseHTTPArgs("service install", args);
  config c = loadConfig();
  if (c.Token.empty())
    die("background services need an account (anonymous tunnels expire after 24 hours): qv login "
        "<token>, token from %s/dashboard",
        c.Host);
  std::string homeDir = home();
  std::string exe = selfPath();
  checkCommandLine(homeDir, exe, a);

  me account;
  if (Err err = callInto(c, "GET", "/api/v1/me", std::nullopt, account)) die("%v", *err);
  if (!a.name.empty()) {
    json::Value body = {{"fallback_random", false}, {"name", a.name}};
    nameResp granted;
    if (Err err = callInto(c, "POST", "/api/v1/names", body, granted)) die("%v", *err);
  }
  frpc::ensureFrpc();

  std::string logs = logDir();
  if (Err err = platform::makeDirs(logs, 0700)) die("%v", *err);
  std::string id = serviceID(a.where.host, a.where.port, a.name);
  std::vector<std::string> taskArgs = {"http", a.where.String()};
  if (!a.name.empty()) taskArgs.insert(taskArgs.end(), {"--name", a.name});
  std::string file = platform::joinPath(homeDir, id + ".task.xml");
  if (Err err = platform::writeFile(file, windowsTask(id, exe, taskArgs, homeDir, logs), 0600))
    die("%v", *err);

  std::string task = taskName(id);
  if (Err err = run("schtasks", {"/Create", "/TN", task, "/XML", file, "/F"}))
    die("schtasks failed: %v", *err);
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
