// The account commands: `qv login <token>` and `qv status`.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace account {

base::Err cmdLogin(const std::vector<std::string>& args);
base::Err cmdStatus();

}  // namespace account
