// The inspector's web page (page/inspector.html), built into qv by
// cmake/embed.cmake.
#pragma once

#include <string_view>

namespace inspect {

// The page's bytes: HTML with its style and script inline.
std::string_view pageHTML();

}  // namespace inspect
