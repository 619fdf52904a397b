// main's dispatch: the table of commands, from which come the usage text,
// the command each word runs, and the text of each way a command line can
// fail to fit.
#include "cli/dispatch.h"

#include "account/account.h"
#include "base/format.h"
#include "base/printable.h"
#include "base/version.h"
#include "doctor/doctor.h"
#include "service/manager.h"
#include "service/service.h"
#include "state/context.h"
#include "tunnel/supervisor.h"
#include "ui/messages.h"

namespace cli {

namespace {

base::Err help(const command::Call& call) {
  call.ctx.writeOut(usageText());
  return std::nullopt;
}

base::Err version(const command::Call& call) {
  call.ctx.writeOut(base::format("qv %s (frpc %s)\n", {base::version, base::frpVersion}));
  return std::nullopt;
}

command::Command versionCommand() {
  command::Command c;
  c.word = "version";
  c.aliases = {"-v", "--version"};
  c.lines = {{"version", ""}};
  c.run = version;
  return c;
}

// Listed nowhere: the usage text is what it prints.
command::Command helpCommand() {
  command::Command c;
  c.word = "help";
  c.aliases = {"-h", "--help"};
  c.run = help;
  return c;
}

// The commands, in the order of the usage text. Each row sits beside its
// command's code; `service` holds its sub-commands.
const std::vector<command::Command>& commands() {
  static const std::vector<command::Command> table = {
      account::loginCommand(),
      tunnel::httpCommand(),
      service::serviceCommand(),
      account::statusCommand(),
      doctor::doctorCommand(),
      versionCommand(),
      helpCommand(),
  };
  return table;
}

// Runs the command of the call: the one place a command's code is called.
// A word that only chooses a sub-command, given none, has its usage line.
base::Err run(const command::Call& call) {
  if (!call.command.run) return command::badUsage();
  return call.command.run(call);
}

// The one place where a command's failure becomes its text and exit
// status: "qv: <message>" and 1, the usage line of the call's row as a
// failure, or its flag listing (after the parser's complaint, with 2; after
// -h, with 0); 1 alone after a command that has reported its failure.
int finish(const command::Call& call, const base::Err& err) {
  if (err.ok()) return 0;
  using Kind = base::Error::Kind;
  switch (err->kind) {
    case Kind::kFailure:
      break;
    case Kind::kUsage:
      call.ctx.writeErr(ui::dieText(command::usageLine(call.words, call.command)));
      return 1;
    case Kind::kBadFlag:
      call.ctx.writeErr(err->msg + "\n" + ui::flagListing(call.words, call.command.flags));
      return 2;
    case Kind::kHelp:
      call.ctx.writeErr(ui::flagListing(call.words, call.command.flags));
      return 0;
    case Kind::kReported:
      return 1;
  }
  call.ctx.writeErr(ui::dieText(base::format("%v", {*err})));
  return 1;
}

}  // namespace

std::string usageText() {
  return "qv \u2014 public HTTPS URLs for services on your machine (quorvelane)\n\n" +
         command::commandListing(commands()) + "\nDocs: " + base::defaultHost + "/docs\n";
}

int dispatch(state::Context& ctx, const std::vector<std::string>& args) {
  if (args.size() < 2) {
    ctx.writeOut(usageText());
    return 2;
  }
  const command::Command* row = command::findCommand(commands(), args[1]);
  if (!row) {
    ctx.writeErr(usageText());
    return 2;
  }
  std::string words = row->word;
  command::Args rest(args.begin() + 2, args.end());
  // Down the rows of sub-commands, one word at a time.
  while (!row->subcommands.empty() && !rest.empty()) {
    const command::Command* sub = command::findCommand(row->subcommands, rest[0]);
    if (!sub) {
      return finish(
          command::Call{ctx, *row, words, rest},
          base::fail(base::format("unknown: qv %s %s", {words, base::printable(rest[0])})));
    }
    row = sub;
    words += " " + sub->word;
    rest.erase(rest.begin());
  }
  command::Call call{ctx, *row, words, rest};
  return finish(call, run(call));
}

int dispatch(const std::vector<std::string>& args) {
  // The run's context: the settings read once; the home is found and the
  // service manager made when a command first needs them.
  state::SystemContext system(service::systemManager);
  return dispatch(system.ctx, args);
}

}  // namespace cli
