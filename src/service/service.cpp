// qv service and its sub-commands other than install.
#include "service/service.h"

#include "base/format.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "service/systemd.h"
#include "service/task.h"
#include "service/tools.h"
#include "state/home.h"

namespace service {

namespace {

// An id as typed (short or full) as a service id; nothing else is changed.
std::string normID(const std::string& id) { return id.rfind("qv-", 0) == 0 ? id : "qv-" + id; }

// The one id after the sub-command, as a service id, refused when it could
// name a file or a task outside qv's own folders.
base::Result<std::string> idArgument(const std::vector<std::string>& args) {
  if (args.size() != 2) return base::Error{"which service? See: qv service list"};
  if (base::Err err = typedIDSafe(args[1]); err.failed()) return *err;
  return normID(args[1]);
}

base::Err serviceList() {
  if (systemdUser()) return unitList();
  // The listing is the answer, whatever the tool's exit status.
  (void)run("schtasks", {"/Query", "/TN", taskFolder});
  return std::nullopt;
}

base::Err serviceStatus(const std::string& id) {
  if (systemdUser()) return unitStatus(id);
  (void)run("schtasks", {"/Query", "/TN", taskName(id), "/V", "/FO", "LIST"});
  return std::nullopt;
}

base::Err serviceLogs(const std::string& id) {
  base::Result<std::string> dir = state::logDir();
  if (!dir.ok()) return dir.err();
  std::string path = platform::joinPath(*dir, id + ".log");
  platform::writeOut(path + "\n");
  // Following ends with the user's Ctrl-C, which is no failure.
  if (systemdUser()) {
    (void)run("tail", {"-n", "100", "-F", path});
    return std::nullopt;
  }
  (void)run("powershell", {"-NoProfile", "-Command",
                           "Get-Content -Wait -Tail 100 -Path '" + psQuote(path) + "'"});
  return std::nullopt;
}

base::Err serviceUninstall(const std::string& id) {
  if (systemdUser()) return unitUninstall(id);
  // Stops a running instance; fails harmlessly when none runs.
  (void)runQuiet("schtasks", {"/End", "/TN", taskName(id)});
  if (base::Err err = run("schtasks", {"/Delete", "/TN", taskName(id), "/F"}); err.failed())
    return base::fail(base::format("schtasks failed: %v", {*err}));
  platform::writeOut("Removed " + id + ".\n");
  return std::nullopt;
}

// A sub-command that takes one id.
base::Err withID(const std::vector<std::string>& args, base::Err (*sub)(const std::string&)) {
  base::Result<std::string> id = idArgument(args);
  if (!id.ok()) return id.err();
  return sub(*id);
}

}  // namespace

base::Err cmdService(const std::vector<std::string>& args) {
  if (args.empty())
    return base::fail(
        "usage: qv service install <port|host:port> [--name myapp] | list | status <id> | logs "
        "<id> | uninstall <id>");
  const std::string& sub = args[0];
  if (sub == "install")
    return serviceInstall(std::vector<std::string>(args.begin() + 1, args.end()));
  if (sub == "list" || sub == "ls") return serviceList();
  if (sub == "status") return withID(args, serviceStatus);
  if (sub == "logs") return withID(args, serviceLogs);
  if (sub == "uninstall" || sub == "remove") return withID(args, serviceUninstall);
  return base::fail(base::format("unknown: qv service %s", {sub}));
}

}  // namespace service
