// qv_probe sub-command for the anonymous key:
//   anonymous                      prints the key that anonymous() gives
// Name reservation is tested in process (tunnel/prepare_test.cpp).
#include "api/anonymous_key.h"
#include "platform/console.h"
#include "probe.h"

namespace {

int probeAnonymous(const std::vector<std::string>&) {
  state::SystemContext system;
  state::Config c = valueOrDie(state::loadConfig(system.ctx));
  platform::writeOut(api::encodeAnonKey(valueOrDie(api::anonymousKey(system.ctx, c))) + "\n");
  return 0;
}

ProbeCommand anonymousCommand("anonymous", probeAnonymous);

}  // namespace
