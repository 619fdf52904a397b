// Helpers shared by the Windows implementations: UTF-8 <-> UTF-16 and the
// system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/dir_safety.h"
#include "platform/fs.h"

namespace platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code (or the module's, for codes of a
// library such as WinHTTP), without the trailing line break and full stop.
std::string errorText(DWORD code, HMODULE module = nullptr);

// A security descriptor that gives full control to the user, SYSTEM and
// the Administrators group and inherits nothing; `inherit` passes the
// entries on to what is made inside a folder. Freed with LocalFree; null
// with the system's error code set when it cannot be made.
PSECURITY_DESCRIPTOR privateDescriptor(bool inherit);

// A folder's owner and access list in the plain terms of othersCanChange.
AccessList accessListOf(PSID owner, const ACL* dacl);

}  // namespace platform
