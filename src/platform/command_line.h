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

// One argument for the command line of a scheduled task, which cmd.exe
// reads first: bare unless it is empty or holds a blank, a tab or a double
// quote; otherwise in double quotes, with inner double quotes written \".
// Unlike quoteArg it leaves backslashes alone: the task's definition is
// fixed byte for byte, and the texts that reach it never hold a double
// quote (cmd.exe would act on it, so they are refused before).
std::string winQuote(const std::string& arg);

// The arguments, each quoted as needed, separated by spaces.
std::string commandLine(const std::vector<std::string>& args);

}  // namespace platform
