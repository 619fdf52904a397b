// qv_probe's entry point: `qv_probe <sub-command> args...`.
#include "probe.h"

#include <map>

#include "platform/console.h"
#include "platform/env.h"
#include "ui/messages.h"

namespace {

// Maps sub-command names to functions and runs the one named by the first argument. Global
// ProbeCommand objects in other files fill the table before main starts, so it is a function-local
// static, built on first use whatever the initialisation order.
std::map<std::string, ProbeFn>& commands() {
  static std::map<std::string, ProbeFn> table;
  return table;
}

}  // namespace

ProbeCommand::ProbeCommand(const char* name, ProbeFn fn) { commands()[name] = fn; }

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.size() < 2 || !commands().count(args[1])) {
    std::string names;
    for (const auto& [name, fn] : commands()) names += " " + name;
    platform::writeErr("usage: qv_probe <command> ...; commands:" + names + "\n");
    ui::exitNow(2);
  }
  ui::exitNow(commands()[args[1]](std::vector<std::string>(args.begin() + 2, args.end())));
}
