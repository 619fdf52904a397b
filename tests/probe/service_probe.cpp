// Probe commands for the pieces of a background tunnel's task.
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/process.h"
#include "probe.h"
#include "service/id.h"
#include "service/task.h"
#include "state/config.h"
#include "state/context.h"

namespace {

// service-id host port name [host port name ...]: one id a line.
int probeServiceID(const std::vector<std::string>& args) {
  if (args.size() % 3 != 0) return 2;
  for (size_t i = 0; i < args.size(); i += 3)
    platform::writeOut(service::serviceID(args[i], args[i + 1], args[i + 2]) + "\n");
  return 0;
}

// win-quote arg...: each argument quoted, one a line.
int probeWinQuote(const std::vector<std::string>& args) {
  for (const std::string& a : args) platform::writeOut(platform::winQuote(a) + "\n");
  return 0;
}

// xml-esc text...: each text escaped, one a line.
int probeXmlEsc(const std::vector<std::string>& args) {
  for (const std::string& a : args) platform::writeOut(service::xmlEsc(a) + "\n");
  return 0;
}

// windows-task id exe args...: the definition's bytes, for this home.
int probeWindowsTask(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  std::vector<std::string> taskArgs(args.begin() + 2, args.end());
  state::SystemContext system;
  platform::writeOut(service::windowsTask(args[0], args[1], taskArgs, valueOrDie(system.ctx.home()),
                                          valueOrDie(system.ctx.logDir())));
  return 0;
}

// run program args...: runs the program to its end; prints the error, if any.
int probeRun(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  base::Result<platform::ExitResult> ran = platform::runToEnd(
      args[0], std::vector<std::string>(args.begin() + 1, args.end()), platform::Output::kInherit);
  if (!ran.ok()) platform::writeOut(ran.error().msg + "\n");
  if (ran.ok() && ran->failed()) platform::writeOut((*ran)->msg + "\n");
  return 0;
}

ProbeCommand serviceIDCommand("service-id", probeServiceID);
ProbeCommand winQuoteCommand("win-quote", probeWinQuote);
ProbeCommand xmlEscCommand("xml-esc", probeXmlEsc);
ProbeCommand windowsTaskCommand("windows-task", probeWindowsTask);
ProbeCommand runCommand("run", probeRun);

}  // namespace
