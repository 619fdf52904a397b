// qv service and its sub-commands other than install.
#include "service/service.h"

#include "base/format.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "service/id.h"
#include "service/manager.h"

namespace service {

namespace {

// The one id after the sub-command, as a service id, refused when it could
// name a file or a task outside qv's own folders.
base::Result<std::string> idArgument(const std::vector<std::string>& args) {
  if (args.size() != 2) return base::Error{"which service? See: qv service list"};
  if (base::Err err = typedIDSafe(args[1]); err.failed()) return *err;
  return fullID(args[1]);
}

base::Err serviceStatus(state::Context&, const std::string& id) { return manager().status(id); }

base::Err serviceLogs(state::Context& ctx, const std::string& id) {
  base::Result<std::string> dir = ctx.logDir();
  if (!dir.ok()) return dir.err();
  std::string path = platform::joinPath(*dir, logFileName(id));
  platform::writeOut(path + "\n");
  return manager().follow(path);
}

base::Err serviceUninstall(state::Context&, const std::string& id) {
  return manager().uninstall(id);
}

// A sub-command that takes one id.
base::Err withID(state::Context& ctx, const std::vector<std::string>& args,
                 base::Err (*sub)(state::Context&, const std::string&)) {
  base::Result<std::string> id = idArgument(args);
  if (!id.ok()) return id.err();
  if (base::Err err = manager().requireInstalled(*id); err.failed()) return err;
  return sub(ctx, *id);
}

// Each sub-command gets the arguments from its own word on.
using Args = std::vector<std::string>;

base::Err install(state::Context& ctx, const Args& args) {
  return serviceInstall(ctx, Args(args.begin() + 1, args.end()));
}
base::Err list(state::Context&, const Args&) { return manager().list(); }
base::Err status(state::Context& ctx, const Args& args) { return withID(ctx, args, serviceStatus); }
base::Err logs(state::Context& ctx, const Args& args) { return withID(ctx, args, serviceLogs); }
base::Err uninstall(state::Context& ctx, const Args& args) {
  return withID(ctx, args, serviceUninstall);
}

// The sub-commands, in the order the usage message lists them; a second
// spelling has no usage of its own.
struct SubCommand {
  const char* word;
  base::Err (*run)(state::Context& ctx, const Args& args);
  const char* usage;
};

const SubCommand kSubCommands[] = {
    {"install", install, "install <port|host:port> [--name myapp]"},
    {"list", list, "list"},
    {"ls", list, nullptr},
    {"status", status, "status <id>"},
    {"logs", logs, "logs <id>"},
    {"uninstall", uninstall, "uninstall <id>"},
    {"remove", uninstall, nullptr},
};

std::string usage() {
  std::string out = "usage: qv service";
  const char* sep = " ";
  for (const SubCommand& s : kSubCommands) {
    if (!s.usage) continue;
    out = out + sep + s.usage;
    sep = " | ";
  }
  return out;
}

}  // namespace

base::Err cmdService(state::Context& ctx, const std::vector<std::string>& args) {
  if (args.empty()) return base::fail(usage());
  for (const SubCommand& s : kSubCommands) {
    if (args[0] == s.word) return s.run(ctx, args);
  }
  return base::fail(base::format("unknown: qv service %s", {args[0]}));
}

}  // namespace service
