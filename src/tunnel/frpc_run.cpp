// Running frpc once under the supervisor.
#include "tunnel/frpc_run.h"

#include "base/format.h"
#include "tunnel/exit_queue.h"

namespace tunnel {

namespace {

// How long frpc gets to end by itself after it was asked to stop.
constexpr std::chrono::seconds kStopLimit(3);

}  // namespace

base::Result<FrpcRunEnd> runFrpc(state::Context& ctx, const std::string& frpc,
                                 const std::string& configFile, StopQueue& stops) {
  base::Result<std::unique_ptr<state::Child>> child =
      ctx.processes().start(frpc, {"-c", configFile});
  if (!child.ok()) return base::Error{base::format("start frpc: %v", {child.error()})};
  state::Child& proc = **child;
  std::chrono::steady_clock::time_point started = ctx.clock().now();

  ExitQueue exits(stops);  // joins its waiter before `proc` goes
  exits.startWaiter([&proc] { return proc.wait(); });
  FrpcRunEnd end;
  if (exits.waitOrStop(end.exit) == Woke::kStopped) {
    end.stopped = true;
    (void)proc.interrupt();  // fails on Windows, where only force is left
    if (exits.waitFor(kStopLimit, end.exit) == Woke::kTimedOut) {
      (void)proc.kill();  // fails only when it has ended meanwhile
      end.exit = exits.wait();
    }
  }
  end.ran = ctx.clock().now() - started;
  return end;
}

}  // namespace tunnel
