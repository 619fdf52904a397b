// The texts of qv's two kinds of message, a failure ("qv: ...") and a
// time-stamped progress line, and the process exit.
#pragma once

#include <string>

namespace ui {

// "qv: " + message + "\n", the message's control characters escaped
// (base::printable): what the dispatcher writes on standard error for a
// command that returned an error. Below the commands, errors are values.
std::string dieText(const std::string& message);

// "<local date and time> qv: " + message + "\n", the message's control
// characters escaped: a progress line (state::Context::log).
std::string logText(const std::string& message);

// Ends the process at once with the exit status, with no clean-up of
// static objects (messages.cpp says why).
[[noreturn]] void exitNow(int status);

}  // namespace ui
