// The entry point's dispatch of the command word, and the usage text.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The usage text.
std::string usageText();

// Runs the command named by args[1] and gives the exit status.
int dispatch(const std::vector<std::string>& args);

}  // namespace cli
