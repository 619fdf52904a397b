// Random bytes from the operating system's generator, for secrets.
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

// `count` bytes from the system's cryptographic generator (getrandom on
// Linux, BCryptGenRandom on Windows).
base::Result<std::string> randomBytes(size_t count);

}  // namespace platform
