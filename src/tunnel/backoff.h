// The waits between retries and restarts: 1, 2, 4, 8, 16, 32, 32 ... s.
// The wait doubles while it is below 30 s, so the longest is 32 s.
#pragma once

#include <chrono>

namespace tunnel {

class Backoff {
 public:
  std::chrono::nanoseconds delay() const { return delay_; }
  void grow() {
    if (delay_ < std::chrono::seconds(30)) delay_ *= 2;
  }
  void reset() { delay_ = std::chrono::seconds(1); }

 private:
  std::chrono::nanoseconds delay_ = std::chrono::seconds(1);
};

}  // namespace tunnel
