// The home directory, where everything qv keeps lives: $QV_HOME, or
// ".quorvelane" in the user's home directory.
#pragma once

#include <string>

#include "base/result.h"

namespace state {

// The home directory: $QV_HOME unchanged, or the user's home joined with
// ".quorvelane". Ends the program when neither can be found.
std::string home();

// Makes the home directory when it is missing (owner-only, on Windows with
// an access list of its own that inherits nothing) and checks it again once
// made: a home that others can change ends the program, as in home().
base::Err makeHome();

// home/logs, where background tunnels append their output. Creates nothing.
std::string logDir();

}  // namespace state
