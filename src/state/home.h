// The home directory, where everything qv keeps lives: $QV_HOME, or
// ".quorvelane" in the user's home directory.
#pragma once

#include <string>

#include "base/result.h"

namespace state {

// The home directory: $QV_HOME unchanged, or the user's home joined with
// ".quorvelane"; checked part by part as given, and when a link (or on
// Windows a junction) lies on the way, the absolute path it leads to, as
// it was judged: everything qv does in the home goes through the path
// given back, never through the links again.
// An error when neither can be found, or when others could change the home
// or swap it for another, through a directory or a link on the way.
base::Result<std::string> home();

// home(), made when it is missing (owner-only, on Windows with an access
// list of its own that inherits nothing) and checked again once made.
base::Result<std::string> makeHome();

// home/logs, where background tunnels append their output. Creates nothing.
base::Result<std::string> logDir();

}  // namespace state
