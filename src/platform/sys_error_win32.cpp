// The text of a Windows error code.
#include "platform/sys_error.h"
#include "platform/win32.h"

namespace platform {

std::string systemErrorText(unsigned long code) { return errorText(static_cast<DWORD>(code)); }

}  // namespace platform
