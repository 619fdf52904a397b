// main's dispatch: the table of commands, which gives both the usage text
// and the function each command word runs.
#include "cli/dispatch.h"

#include "account/account.h"
#include "base/format.h"
#include "base/version.h"
#include "platform/console.h"
#include "service/service.h"
#include "state/context.h"
#include "tunnel/supervisor.h"
#include "ui/messages.h"

namespace cli {

namespace {

using Args = std::vector<std::string>;

base::Err help(state::Context&, const Args&) {
  platform::writeOut(usageText());
  return std::nullopt;
}

base::Err version(state::Context&, const Args&) {
  platform::writeOut(base::format("qv %s (frpc %s)\n", {base::version, base::frpVersion}));
  return std::nullopt;
}

base::Err status(state::Context& ctx, const Args&) { return account::cmdStatus(ctx); }

// One row per line of the usage text, in its order; a command with two
// lines has two rows, and the first row of a word is the one that runs.
struct Command {
  const char* word;
  base::Err (*run)(state::Context& ctx, const Args& args);
  const char* synopsis;  // after "qv "; none for a word the usage text leaves out
  const char* summary;   // may be empty
};

const Command kCommands[] = {
    {"login", account::cmdLogin, "login <token>", "sign in (token from the dashboard)"},
    {"http", tunnel::cmdHTTP, "http <port|host:port>", "start a tunnel on a random name"},
    {"http", tunnel::cmdHTTP, "http <port> --name myapp", "start a tunnel on a reserved name"},
    {"service", service::cmdService, "service install <port> [--name myapp]",
     "run it in the background: starts at boot/login, restarts if it stops"},
    {"service", service::cmdService, "service list | status <id> | logs <id> | uninstall <id>", ""},
    {"status", status, "status", "account, plan and usage"},
    {"version", version, "version", ""},
    {"help", help, nullptr, ""},
};

// Where each summary starts; a longer synopsis has it on the next line.
constexpr size_t kSummaryColumn = 32;

// The other spellings of help and version.
std::string commandWord(const std::string& typed) {
  if (typed == "-h" || typed == "--help") return "help";
  if (typed == "-v" || typed == "--version") return "version";
  return typed;
}

const Command* findCommand(const std::string& word) {
  for (const Command& c : kCommands) {
    if (word == c.word) return &c;
  }
  return nullptr;
}

}  // namespace

std::string usageText() {
  std::string out = "qv \u2014 public HTTPS URLs for services on your machine (quorvelane)\n\n";
  for (const Command& c : kCommands) {
    if (!c.synopsis) continue;
    std::string line = std::string("  qv ") + c.synopsis;
    if (*c.summary) {
      line += line.size() < kSummaryColumn ? std::string(kSummaryColumn - line.size(), ' ')
                                           : "\n" + std::string(kSummaryColumn, ' ');
    }
    out += line + c.summary + "\n";
  }
  return out + "\nDocs: " + base::defaultHost + "/docs\n";
}

int dispatch(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    platform::writeOut(usageText());
    return 2;
  }
  const Command* command = findCommand(commandWord(args[1]));
  if (!command) {
    platform::writeErr(usageText());
    return 2;
  }
  // The run's context: the settings read once; the home is found when a
  // command first needs it.
  state::SystemContext system;
  base::Err err = command->run(system.ctx, Args(args.begin() + 2, args.end()));
  // The one place where a command's failure becomes its message and exit
  // status: "qv: <message>" and 1, or the flag parser's own text and status.
  if (err.ok()) return 0;
  if (err->exitStatus) {
    platform::writeErr(err->msg);
    return *err->exitStatus;
  }
  ui::die("%v", *err);
}

}  // namespace cli
