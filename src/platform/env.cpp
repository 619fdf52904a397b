// The environment's helpers that are the same on every system.
#include "platform/env.h"

namespace platform {

std::string envOr(const std::string& name) { return getEnv(name).value_or(""); }

}  // namespace platform
