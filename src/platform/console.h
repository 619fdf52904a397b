// Console output. Text is UTF-8; on a Windows console it is written as
// UTF-16, and redirected output gets the bytes unchanged.
#pragma once

#include <string_view>

namespace platform {

void writeOut(std::string_view text);
void writeErr(std::string_view text);

// True when standard error is a terminal (a console on Windows).
bool stderrIsTerminal();

}  // namespace platform
