// Helpers shared by the Windows implementations: UTF-8 <-> UTF-16 and the
// system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, without the trailing line break.
std::string errorText(DWORD code);

}  // namespace platform
