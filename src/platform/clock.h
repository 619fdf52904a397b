// Local time for log lines.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// The current local time as "YYYY-MM-DD hh:mm:ss".
std::string localTimestamp();

// The broken-down local time of `t`: each system's thread-safe call.
std::tm localTime(std::time_t t);

}  // namespace platform
