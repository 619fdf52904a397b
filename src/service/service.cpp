// qv service: its row, and its sub-commands other than install.
#include "service/service.h"

#include "base/printable.h"

#include "platform/fs.h"
#include "service/id.h"
#include "service/manager.h"
#include "tunnel/target.h"

namespace service {

namespace {

// The one id after the sub-command, as a service id, refused when it could
// name a file or a task outside qv's own folders.
base::Result<std::string> idArgument(const command::Args& args) {
  if (args.size() != 1) return base::Error{"which service? See: qv service list"};
  if (base::Err err = typedIDSafe(args[0]); err.failed()) return *err;
  return fullID(args[0]);
}

base::Err serviceStatus(state::Context& ctx, const std::string& id) {
  return ctx.services().status(id);
}

base::Err serviceLogs(state::Context& ctx, const std::string& id) {
  base::Result<std::string> dir = ctx.logDir();
  if (!dir.ok()) return dir.err();
  std::string path = platform::joinPath(*dir, logFileName(id));
  ctx.writeOut(base::printable(path) + "\n");
  return ctx.services().follow(path);
}

base::Err serviceUninstall(state::Context& ctx, const std::string& id) {
  return ctx.services().uninstall(id);
}

// A sub-command that takes one id.
base::Err withID(const command::Call& call, base::Err (*sub)(state::Context&, const std::string&)) {
  base::Result<std::string> id = idArgument(call.args);
  if (!id.ok()) return id.err();
  if (base::Err err = call.ctx.services().requireInstalled(*id); err.failed()) return err;
  return sub(call.ctx, *id);
}

// Each sub-command gets the arguments after its own word; list ignores them.
base::Err list(const command::Call& call) { return call.ctx.services().list(); }
base::Err status(const command::Call& call) { return withID(call, serviceStatus); }
base::Err logs(const command::Call& call) { return withID(call, serviceLogs); }
base::Err uninstall(const command::Call& call) { return withID(call, serviceUninstall); }

// A sub-command's row: its word, its other spellings, its part of the
// usage line of `qv service`, what it runs.
command::Command subRow(const char* word, std::vector<std::string> aliases, const char* listed,
                        command::Handler run) {
  command::Command c;
  c.word = word;
  c.aliases = std::move(aliases);
  c.lines = {{listed, ""}};
  c.run = run;
  return c;
}

}  // namespace

command::Command serviceCommand() {
  command::Command c;
  c.word = "service";
  c.lines = {{"service install <port> [--name myapp]",
              "run it in the background: starts at boot/login, restarts if it stops"},
             {"service list | status <id> | logs <id> | uninstall <id>", ""}};
  command::Command install =
      subRow("install", {}, "install <port|host:port> [--name myapp]", serviceInstall);
  install.usage = tunnel::kTargetUsage;
  install.flags = {tunnel::nameFlag()};
  // In the order that the usage line of `qv service` lists them.
  c.subcommands = {install, subRow("list", {"ls"}, "list", list),
                   subRow("status", {}, "status <id>", status),
                   subRow("logs", {}, "logs <id>", logs),
                   subRow("uninstall", {"remove"}, "uninstall <id>", uninstall)};
  return c;
}

}  // namespace service
