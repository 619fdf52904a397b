// Errors of system calls, worded the same on every system.
#include "platform/sys_error.h"

namespace platform {

base::Error sysError(const std::string& op, const std::string& path, unsigned long code) {
  return base::Error{op + " " + path + ": " + systemErrorText(code)};
}

}  // namespace platform
