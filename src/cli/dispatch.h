// The entry point's dispatch of the command word, and the usage text.
#pragma once

#include <string>
#include <vector>

// The twelve-line usage text.
std::string usageText();

// Runs the command named by args[1] and gives the exit status.
int run(const std::vector<std::string>& args);
