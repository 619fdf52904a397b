// The account commands: `qv login <token>` and `qv status`.
#pragma once

#include "base/result.h"
#include "ui/command.h"

namespace account {

// The rows of the two commands (ui/command.h).
ui::Command loginCommand();
ui::Command statusCommand();

base::Err cmdLogin(const ui::Call& call);
base::Err cmdStatus(const ui::Call& call);

}  // namespace account
