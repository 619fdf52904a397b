// Before each start of frpc: the account record and the tunnel name,
// retrying failures that may pass with a growing delay.
#pragma once

#include <string>

#include "api/records.h"
#include "state/config.h"
#include "tunnel/stop_queue.h"
#include "tunnel/target.h"

namespace tunnel {

struct Prepared {
  api::Me me;
  api::NameResp name;
  bool stopped = false;  // a stop notice came during a retry wait: nothing was reserved
};

// The configuration that requests go out with: the account's token, or
// this run's anonymous key when there is no account.
state::Config withRunToken(const state::Config& working, const std::string& anonToken);

// Asks for the account record and reserves the tunnel name: the user's
// `name`, or the random name remembered for the target. A random name handed
// out is remembered in `working` and saved with it; the anonymous key never
// is. Permanent refusals and a failed save are errors; other failures are
// retried after 1, 2, 4 ... 32 s until they pass or a stop notice arrives.
base::Result<Prepared> prepare(state::Context& ctx, state::Config& working,
                               const std::string& anonToken, const Target& where,
                               const std::string& name, StopQueue& stops);

}  // namespace tunnel
