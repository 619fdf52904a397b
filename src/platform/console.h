// Console output, and one line of input. Text is UTF-8; on a Windows
// console it is written and read as UTF-16, and redirected output and input
// are the bytes unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

void writeOut(std::string_view text);
void writeErr(std::string_view text);

// True when standard error is a terminal (a console on Windows).
bool stderrIsTerminal();

// Reads standard input up to its first line feed, which is read but not
// given, or to its end; nothing after the line feed is read. A line longer
// than `max` bytes is an error, and so is a failure to read.
base::Result<std::string> readInputLine(size_t max);

}  // namespace platform
