// qv_probe sub-commands for the anonymous key and name reservation:
//   anonymous                      prints the key that anonymous() gives
//   prepare <target> [--name N] [--anon KEY]
//       runs prepare() once against the service and prints what it gave.
// The retry waits and stops are tested in process (tunnel/supervisor_test.cpp).
#include "api/anonymous_key.h"
#include "base/format.h"
#include "platform/console.h"
#include "probe.h"
#include "tunnel/prepare.h"

namespace {

int probeAnonymous(const std::vector<std::string>&) {
  state::SystemContext system;
  state::Config c = valueOrDie(state::loadConfig(system.ctx));
  platform::writeOut(api::encodeAnonKey(valueOrDie(api::anonymousKey(system.ctx, c))) + "\n");
  return 0;
}

int probePrepare(const std::vector<std::string>& args) {
  std::string name, anon;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--name") name = args[i + 1];
    if (args[i] == "--anon") anon = args[i + 1];
  }
  base::Result<tunnel::Target> where = tunnel::parseTarget(args.at(0));
  if (!where.ok()) return 3;
  state::SystemContext system;
  tunnel::StopQueue stops(system.clock);
  state::Config working = valueOrDie(state::loadConfig(system.ctx));
  tunnel::Prepared p = valueOrDie(tunnel::prepare(system.ctx, working, anon, *where, name, stops));
  platform::writeOut(
      base::format("ok %s %s %s %s\n", {p.name.name, p.name.url, p.name.kind, p.me.account.email}));
  return 0;
}

ProbeCommand anonymousCommand("anonymous", probeAnonymous);
ProbeCommand prepareCommand("prepare", probePrepare);

}  // namespace
