// Windows command lines: a program and its arguments joined into the one
// text that CreateProcess takes, quoted so that the C runtime's parser (and
// CommandLineToArgvW) gives the same arguments back.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One argument, quoted when it is empty or holds a space, tab, line break
// or double quote. Inside quotes, a backslash run is doubled before a quote
// (and before the closing quote) and a quote is escaped with a backslash.
std::string quoteArg(const std::string& arg);

// The arguments, each quoted as needed, separated by spaces.
std::string commandLine(const std::vector<std::string>& args);

}  // namespace platform
