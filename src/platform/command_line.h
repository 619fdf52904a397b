// Windows command lines: a program and its arguments joined into the one
// text that CreateProcess takes, quoted so that the C runtime's parser (and
// CommandLineToArgvW) gives the same arguments back; and this program's own
// command line split back into its arguments.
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

// A command line split as CommandLineToArgvW splits it. The first argument,
// the program, runs to the next blank, or when it starts with a double quote
// to the next double quote, backslashes and all. The others are separated by
// blanks (spaces and tabs) outside double quotes; a double quote opens or
// closes a quoted part and is dropped; 2n backslashes before a double quote
// are n backslashes, 2n+1 are n and a literal double quote; other
// backslashes are literal; inside a quoted part, two double quotes are one
// literal double quote and close the part. An empty line gives no arguments
// (the caller names the program then). Works on UTF-8 as on UTF-16: every
// character that matters is ASCII.
std::vector<std::string> splitCommandLine(const std::string& line);

}  // namespace platform
