// The anonymous key: obtained from the service, kept in anonymous.json and
// reused while it is valid for more than ten minutes.
#pragma once

#include "api/records.h"
#include "base/result.h"
#include "state/config.h"

namespace api {

// Gives a usable anonymous key for c.host, or why none can be obtained.
base::Result<AnonKey> anonymousKey(state::Context& ctx, const state::Config& c);

}  // namespace api
