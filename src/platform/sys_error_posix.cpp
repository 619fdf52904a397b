// The text of an errno value.
#include "platform/posix_error.h"
#include "platform/sys_error.h"

namespace platform {

std::string systemErrorText(unsigned long code) { return errnoText(static_cast<int>(code)); }

}  // namespace platform
