// qv service and its sub-commands other than install.
#include "service/service.h"

#include "platform/console.h"
#include "platform/fs.h"
#include "service/systemd.h"
#include "service/task.h"
#include "service/tools.h"
#include "state/home.h"
#include "ui/messages.h"

namespace service {

namespace {

// An id as typed (short or full) as a service id; nothing else is changed.
std::string normID(const std::string& id) { return id.rfind("qv-", 0) == 0 ? id : "qv-" + id; }

// The one id after the sub-command, refused when it could name a file or a
// task outside qv's own folders.
const std::string& idArgument(const std::vector<std::string>& args) {
  if (args.size() != 2) ui::die("which service? See: qv service list");
  if (base::Err err = typedIDSafe(args[1])) ui::die("%v", *err);
  return args[1];
}

void serviceList() {
  if (systemdUser()) return unitList();
  run("schtasks", {"/Query", "/TN", taskFolder});
}

void serviceStatus(const std::string& id) {
  if (systemdUser()) return unitStatus(id);
  run("schtasks", {"/Query", "/TN", taskName(id), "/V", "/FO", "LIST"});
}

void serviceLogs(const std::string& id) {
  std::string path = platform::joinPath(state::logDir(), id + ".log");
  platform::writeOut(path + "\n");
  if (systemdUser()) {
    run("tail", {"-n", "100", "-F", path});
    return;
  }
  run("powershell",
      {"-NoProfile", "-Command", "Get-Content -Wait -Tail 100 -Path '" + psQuote(path) + "'"});
}

void serviceUninstall(const std::string& id) {
  if (systemdUser()) return unitUninstall(id);
  // Stops a running instance; fails harmlessly when none runs.
  runQuiet("schtasks", {"/End", "/TN", taskName(id)});
  if (base::Err err = run("schtasks", {"/Delete", "/TN", taskName(id), "/F"}))
    ui::die("schtasks failed: %v", *err);
  platform::writeOut("Removed " + id + ".\n");
}

}  // namespace

void cmdService(const std::vector<std::string>& args) {
  if (args.empty())
    ui::die(
        "usage: qv service install <port|host:port> [--name myapp] | list | status <id> | logs "
        "<id> | uninstall <id>");
  const std::string& sub = args[0];
  if (sub == "install") {
    serviceInstall(std::vector<std::string>(args.begin() + 1, args.end()));
  } else if (sub == "list" || sub == "ls") {
    serviceList();
  } else if (sub == "status") {
    serviceStatus(normID(idArgument(args)));
  } else if (sub == "logs") {
    serviceLogs(normID(idArgument(args)));
  } else if (sub == "uninstall" || sub == "remove") {
    serviceUninstall(normID(idArgument(args)));
  } else {
    ui::die("unknown: qv service %s", sub);
  }
}

}  // namespace service
