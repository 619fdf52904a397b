// qv_probe sub-commands for the anonymous key and name reservation:
//   anonymous                      prints the key that anonymous() gives
//   prepare <target> [--name N] [--anon KEY] [--stop-at N]
//       runs prepare() with a clock that prints each wait instead of
//       waiting, and posts a stop notice at the N-th wait.
#include <cstdlib>

#include "api/anonymous_key.h"
#include "base/format.h"
#include "platform/console.h"
#include "probe.h"
#include "tunnel/prepare.h"

namespace {

class ScriptedClock : public state::SystemClock {
 public:
  explicit ScriptedClock(int stopAt) : stopAt_(stopAt) {}
  void setStops(tunnel::StopQueue& stops) { stops_ = &stops; }
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable&,
               std::chrono::nanoseconds delay, const std::function<bool()>& ready) override {
    platform::writeOut("wait " + base::durationText(delay) + "\n");
    if (++waits_ == stopAt_) {
      lock.unlock();
      stops_->post();
      lock.lock();
    }
    return ready();
  }

 private:
  int stopAt_;
  int waits_ = 0;
  tunnel::StopQueue* stops_ = nullptr;
};

int probeAnonymous(const std::vector<std::string>&) {
  state::SystemContext system;
  platform::writeOut(api::encodeAnonKey(valueOrDie(api::anonymousKey(
                         system.ctx, valueOrDie(state::loadConfig(system.ctx))))) +
                     "\n");
  return 0;
}

int probePrepare(const std::vector<std::string>& args) {
  std::string name, anon;
  int stopAt = -1;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--name") name = args[i + 1];
    if (args[i] == "--anon") anon = args[i + 1];
    if (args[i] == "--stop-at") stopAt = std::atoi(args[i + 1].c_str());
  }
  base::Result<tunnel::Target> where = tunnel::parseTarget(args.at(0));
  if (!where.ok()) return 3;
  state::SystemNetwork network;
  state::SystemProcesses processes;
  ScriptedClock clock(stopAt);
  state::Context ctx(state::readSettings(), network, processes, clock);
  tunnel::StopQueue stops(clock);
  clock.setStops(stops);
  state::Config working = valueOrDie(state::loadConfig(ctx));
  tunnel::Prepared p = valueOrDie(tunnel::prepare(ctx, working, anon, *where, name, stops));
  if (p.stopped) {
    platform::writeOut("stopped\n");
    return 0;
  }
  platform::writeOut(
      base::format("ok %s %s %s %s\n", {p.name.name, p.name.url, p.name.kind, p.me.account.email}));
  return 0;
}

ProbeCommand anonymousCommand("anonymous", probeAnonymous);
ProbeCommand prepareCommand("prepare", probePrepare);

}  // namespace
