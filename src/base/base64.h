// Base64 (RFC 4648, with padding): bodies in the request page's JSON, a
// proxy's Basic login.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string base64Encode(std::string_view bytes);

// The bytes, or nothing for text that is not base64 (whitespace included).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace base
