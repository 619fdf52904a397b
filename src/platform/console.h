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

// readInputLine for a secret. When standard input is a terminal (a
// console), `prompt` goes to standard error first and the line is read
// without echo; the terminal's settings come back on every way out, an
// interrupt or termination request included, and a line break follows on
// standard error. Otherwise it is readInputLine, without a prompt.
base::Result<std::string> readSecretLine(std::string_view prompt, size_t max);

}  // namespace platform
