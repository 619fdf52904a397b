// `qv service`: background tunnels, through the system's service manager
// (manager.h).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "state/context.h"

namespace service {

base::Err cmdService(state::Context& ctx, const std::vector<std::string>& args);

// The install sequence: the manager's checks of the texts, the account and
// name checks with the service, frpc, config.json, then the manager's
// install.
base::Err serviceInstall(state::Context& ctx, const std::vector<std::string>& args);

}  // namespace service
