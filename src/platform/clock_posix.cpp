// Local time on POSIX systems.
#include "platform/clock.h"

namespace platform {

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace platform
