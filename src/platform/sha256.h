// SHA-256 digests.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The digest of the bytes as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view bytes);

}  // namespace platform
