// Local time on Windows.
#include "platform/clock.h"

namespace platform {

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace platform
