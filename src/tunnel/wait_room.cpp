// The supervisor's shared lock and condition variable.
#include "tunnel/wait_room.h"

namespace tunnel {

void WaitRoom::change(const std::function<void()>& change) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    change();
  }
  // Waits with different conditions share cv_, so all are woken and each checks its own.
  cv_.notify_all();
}

bool WaitRoom::check(const std::function<bool()>& look) {
  std::lock_guard<std::mutex> lock(mu_);
  return look();
}

void WaitRoom::wait(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mu_);
  // ready runs again after every wake-up, spurious ones too. It must not call the room itself,
  // because mu_ is not recursive.
  cv_.wait(lock, ready);
}

bool WaitRoom::waitFor(std::chrono::nanoseconds limit, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mu_);
  return clock_.waitFor(lock, cv_, limit, ready);
}

}  // namespace tunnel
