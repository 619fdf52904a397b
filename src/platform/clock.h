// Local time for log lines.
#pragma once

#include <string>

namespace platform {

// The current local time as "YYYY-MM-DD hh:mm:ss".
std::string localTimestamp();

}  // namespace platform
