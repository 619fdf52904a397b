// The stop queue.
#include "tunnel/stop_queue.h"

namespace tunnel {

void StopQueue::post() {
  room_.change([this] { full_ = true; });
}

bool StopQueue::take() {
  return room_.check([this] { return takeLocked(); });
}

bool StopQueue::waitFor(std::chrono::nanoseconds delay) {
  return room_.waitFor(delay, [this] { return takeLocked(); });
}

// Empties the slot as it reads it, so one notice satisfies a single take or wait, even after
// several posts.
bool StopQueue::takeLocked() {
  bool had = full_;
  full_ = false;
  return had;
}

}  // namespace tunnel
