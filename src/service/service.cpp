// qv service and its sub-commands other than install.
#include "service/service.h"

#include "base/format.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "service/id.h"
#include "service/manager.h"
#include "state/home.h"

namespace service {

namespace {

// The one id after the sub-command, as a service id, refused when it could
// name a file or a task outside qv's own folders.
base::Result<std::string> idArgument(const std::vector<std::string>& args) {
  if (args.size() != 2) return base::Error{"which service? See: qv service list"};
  if (base::Err err = typedIDSafe(args[1]); err.failed()) return *err;
  return fullID(args[1]);
}

base::Err serviceStatus(const std::string& id) { return manager().status(id); }

base::Err serviceLogs(const std::string& id) {
  base::Result<std::string> dir = state::logDir();
  if (!dir.ok()) return dir.err();
  std::string path = platform::joinPath(*dir, logFileName(id));
  platform::writeOut(path + "\n");
  return manager().follow(path);
}

base::Err serviceUninstall(const std::string& id) { return manager().uninstall(id); }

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
  if (sub == "list" || sub == "ls") return manager().list();
  if (sub == "status") return withID(args, serviceStatus);
  if (sub == "logs") return withID(args, serviceLogs);
  if (sub == "uninstall" || sub == "remove") return withID(args, serviceUninstall);
  return base::fail(base::format("unknown: qv service %s", {sub}));
}

}  // namespace service
