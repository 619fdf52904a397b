// A failed system call in the words of the program's messages, as in
// "open /x/config.json: permission denied".
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

// The system's text for an error code (errno on POSIX systems, a
// GetLastError code on Windows), in lower case, without a full stop.
std::string systemErrorText(unsigned long code);

// "<op> <path>: <the system's text>".
base::Error sysError(const std::string& op, const std::string& path, unsigned long code);

}  // namespace platform
