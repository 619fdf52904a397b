// `qv service`: background tunnels, through the system's service manager
// (manager.h).
#pragma once

#include "base/result.h"
#include "command/command.h"

namespace service {

// The row of `qv service`, whose rows below are its sub-commands
// (command/command.h).
command::Command serviceCommand();

// The install sequence: the manager's checks of the texts, the account and
// name checks with the service, frpc, config.json, then the manager's
// install.
base::Err serviceInstall(const command::Call& call);

}  // namespace service
