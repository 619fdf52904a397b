// The process environment: variables, the user's home directory and the
// command-line arguments, all as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> getEnv(const std::string& name);

// The value of an environment variable; empty when unset or empty.
std::string envOr(const std::string& name);

// The user's home directory ($HOME; the user-profile directory on Windows).
base::Result<std::string> userHome();

// The process arguments as UTF-8 (on Windows taken from the wide command line).
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace platform
