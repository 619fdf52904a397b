// The entry point's dispatch of the command word, and the usage text.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The usage text.
std::string usageText();

// Runs the command named by args[1]. Gives the exit status when the command
// succeeded (0), after -h (0), after a bad flag or without a known command
// word (2); on any other failure it does not return: ui::die writes
// "qv: <message>" and ends the process with status 1.
int dispatch(const std::vector<std::string>& args);

}  // namespace cli
