// The stop queue.
#include "tunnel/stop_queue.h"

namespace tunnel {

void StopQueue::post() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    full_ = true;
  }
  cv_.notify_all();
}

bool StopQueue::take() {
  std::lock_guard<std::mutex> lock(mu_);
  bool had = full_;
  full_ = false;
  return had;
}

bool StopQueue::waitFor(std::chrono::nanoseconds delay) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_for(lock, delay, [this] { return full_; })) return false;
  full_ = false;
  return true;
}

}  // namespace tunnel
