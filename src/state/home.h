// The home directory, where everything qv keeps lives: $QV_HOME, or
// ".quorvelane" in the user's home directory.
#pragma once

#include <string>

namespace state {

// The home directory: $QV_HOME unchanged, or the user's home joined with
// ".quorvelane". Ends the program when neither can be found.
std::string home();

// home/logs, where background tunnels append their output. Creates nothing.
std::string logDir();

}  // namespace state
