// Running frpc once under the supervisor.
#include "tunnel/frpc_run.h"

#include <atomic>

#include "base/format.h"
#include "tunnel/exit_queue.h"
#include "tunnel/frpc_output.h"
#include "tunnel/road.h"
#include "tunnel/target_watch.h"

namespace tunnel {

namespace {

// How long frpc gets to end by itself after it was asked to stop.
constexpr std::chrono::seconds kStopLimit(3);

}  // namespace

base::Result<FrpcRunEnd> runFrpc(state::Context& ctx, const std::string& frpc,
                                 const std::string& configFile, const RoadInfo& info,
                                 StopQueue& stops) {
  base::Result<std::unique_ptr<state::Child>> child =
      ctx.processes().start(frpc, {"-c", configFile}, platform::ChildOutput::kPipes);
  if (!child.ok()) return base::Error{base::format("start frpc: %v", {child.error()})};
  state::Child& proc = **child;
  std::chrono::steady_clock::time_point started = ctx.clock().now();

  // Whether the target answers is told alongside; frpc does not wait for it.
  TargetWatch target(ctx, info.where, [&ctx](const std::string& line) { ctx.log(line); });
  Road road(info.url, info.server, info.proxy);
  std::atomic<bool> refreshed{false};
  // Declared after the child and before the exit queue: it is drained
  // after frpc has ended and before the child goes.
  FrpcOutput output(
      proc, [&ctx](std::string_view text) { ctx.writeOut(text); },
      [&ctx](std::string_view text) { ctx.writeErr(text); },
      [&](const FrpcLine& line) {
        auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(ctx.clock().now() - started);
        Road::Verdict v = road.see(line, since);
        for (const std::string& log : v.logs) ctx.log(log);
        // frpc's credentials are stale: end this run, and the restart
        // fetches the account again.
        if (v.refresh && !refreshed.exchange(true)) (void)proc.kill();
      });

  FrpcRunEnd end;
  {
    ExitQueue exits(stops);  // joins its waiter before `proc` goes
    exits.startWaiter([&proc] { return proc.wait(); });
    if (exits.waitOrStop(end.exit) == Woke::kStopped) {
      end.stopped = true;
      (void)proc.interrupt();  // fails on Windows, where only force is left
      if (exits.waitFor(kStopLimit, end.exit) == Woke::kTimedOut) {
        (void)proc.kill();  // fails only when it has ended meanwhile
        end.exit = exits.wait();
      }
    }
  }
  output.drain();
  if (refreshed && !end.stopped) end.exit = base::fail("the frp server refused its login");
  end.ran = ctx.clock().now() - started;
  return end;
}

}  // namespace tunnel
