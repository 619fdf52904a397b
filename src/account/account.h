// The account commands: `qv login <token>` and `qv status`.
#pragma once

#include "base/result.h"
#include "command/command.h"

namespace account {

// The rows of the two commands (command/command.h).
command::Command loginCommand();
command::Command statusCommand();

base::Err cmdLogin(const command::Call& call);
base::Err cmdStatus(const command::Call& call);

}  // namespace account
