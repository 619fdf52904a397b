// The account commands: `qv login <token>` and `qv status`.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "state/context.h"

namespace account {

base::Err cmdLogin(state::Context& ctx, const std::vector<std::string>& args);
base::Err cmdStatus(state::Context& ctx);

}  // namespace account
