// Base64 (RFC 4648, with padding) for bodies in the inspector's JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace inspect {

std::string base64Encode(std::string_view bytes);

// The bytes, or nothing for text that is not base64 (whitespace included).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace inspect
