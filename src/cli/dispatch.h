// The entry point's dispatch of the command word, and the usage text.
#pragma once

#include <string>
#include <vector>

#include "state/context.h"

namespace cli {

// The usage text.
std::string usageText();

// Runs the command named by args[1] in the run context given and gives the
// exit status: 0 when the command succeeded or after -h, 2 after a bad flag
// or without a known command word, 1 after any other failure, whose text
// ("qv: <message>") it has written on the context's standard error.
int dispatch(state::Context& ctx, const std::vector<std::string>& args);

// The same in a context over the real system (main's).
int dispatch(const std::vector<std::string>& args);

}  // namespace cli
