// qv_probe child <limit-ms> <program> [args...]: runs a child the way the
// tunnel supervisor runs frpc. Stop notices are watched first; then the
// child is started and a waiter thread waits for it. On a stop notice the
// child is interrupted, and killed if it has not ended within the limit.
// Prints "interrupt: %v" and "kill: %v" for what it did and "exit: %v" at
// the end; "start: %v" and status 1 when the child can't be started.
#include <chrono>

#include "base/format.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "probe.h"
#include "state/system_io.h"
#include "tunnel/exit_queue.h"

namespace {

void say(std::string_view fmt, const base::Err& e) {
  platform::writeOut(base::format(fmt, {base::Arg(e)}));
}

int child(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    platform::writeErr("usage: qv_probe child <limit-ms> <program> [args...]\n");
    return 2;
  }
  std::chrono::milliseconds limit(std::stol(args[0]));
  state::SystemClock clock;
  tunnel::StopQueue stops(clock);
  platform::watchStops([&stops] { stops.post(); });

  auto proc =
      platform::Process::start(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (!proc.ok()) {
    say("start: %v\n", proc.err());
    return 1;
  }
  platform::Process& p = **proc;
  tunnel::ExitQueue run(stops);
  run.startWaiter([&p] { return p.wait(); });
  base::Err result;
  if (run.waitOrStop(result) == tunnel::Woke::kStopped) {
    say("interrupt: %v\n", p.interrupt());
    if (run.waitFor(limit, result) == tunnel::Woke::kTimedOut) {
      say("kill: %v\n", p.kill());
      result = run.wait();
    }
  }
  say("exit: %v\n", result);
  return 0;
}

ProbeCommand childCommand("child", child);

}  // namespace
