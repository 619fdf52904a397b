// The home directory, where everything qv keeps lives: $QV_HOME, or
// ".quorvelane" in the user's home directory.
#pragma once

#include <string>

#include "base/result.h"

namespace state {

// The home directory: $QV_HOME, or the user's home joined with
// ".quorvelane", resolved once (on POSIX links followed and made absolute;
// on Windows junctions followed when there are any) and checked as it was
// given: everything qv does in the home goes through the path given back.
// An error when neither can be found, or when others could change the home
// or swap it for another, through a directory or a link on the way.
base::Result<std::string> home();

// home(), made when it is missing (owner-only, on Windows with an access
// list of its own that inherits nothing) and checked again once made.
base::Result<std::string> makeHome();

// home/logs, where background tunnels append their output. Creates nothing.
base::Result<std::string> logDir();

}  // namespace state
