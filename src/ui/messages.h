// The two message routines: die (fatal message, exit status 1) and logf (a
// time-stamped progress line). Both write to standard error.
#pragma once

#include <string>

#include "base/format.h"

namespace ui {

// Writes "qv: " + message + "\n" to standard error, the message's control
// characters escaped (base::printable), in one write and ends
// the process at once with exit status 1. Only the dispatcher calls it, for
// a command that returned an error: below the commands, errors are values.
[[noreturn]] void dieMessage(const std::string& message);

// Writes "<local date and time> qv: " + message + "\n" to standard error,
// the message's control characters escaped.
void logMessage(const std::string& message);

// Ends the process at once with the exit status, with no clean-up of
// static objects (messages.cpp says why).
[[noreturn]] void exitNow(int status);

template <typename... Args>
[[noreturn]] void die(std::string_view fmt, const Args&... args) {
  dieMessage(base::format(fmt, {base::Arg(args)...}));
}

template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logMessage(base::format(fmt, {base::Arg(args)...}));
}

}  // namespace ui
