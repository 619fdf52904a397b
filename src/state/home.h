// The home directory, where everything qv keeps lives: $QV_HOME, or
// ".quorvelane" in the user's home directory.
#pragma once

#include <string>

#include "base/result.h"

namespace state {

// The home directory: `qvHome` (QV_HOME) unchanged when it is set, or the
// user's home joined with ".quorvelane"; checked part by part as given, and when a link (or on
// Windows a junction) lies on the way, the absolute path it leads to, as
// it was judged: everything qv does in the home goes through the path
// given back, never through the links again.
// An error when neither can be found, or when others could change the home
// or swap it for another, through a directory or a link on the way.
// A run finds it once, through its Context.
base::Result<std::string> findHome(const std::string& qvHome);

// Makes the home `dir` that findHome gave when it is missing (owner-only, on
// Windows with an access list of its own that inherits nothing) and checks
// it again once made.
base::Result<std::string> makeHomeAt(const std::string& dir);

}  // namespace state
