// Local time, formatted the same on every system.
#include "platform/clock.h"

namespace platform {

std::string localTimestamp() {
  std::tm tm = localTime(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace platform
