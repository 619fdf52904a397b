// The one lock and condition variable that the supervisor's queues share:
// the stop queue and each run's exit queue keep their slots here, so that
// the main flow waits for a stop notice or frpc's exit in one wait.
//
// The shape: every slot is read and written only inside a call of the room
// that holds the lock (`change`, `check`, or a wait's `ready`); a wait's
// `ready` both checks and takes, so nothing comes between the two. Timed
// waits go through the run's clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "state/io.h"

namespace tunnel {

class WaitRoom {
 public:
  explicit WaitRoom(state::Clock& clock) : clock_(clock) {}
  WaitRoom(const WaitRoom&) = delete;
  WaitRoom& operator=(const WaitRoom&) = delete;

  // Runs `change` with the lock held, then wakes every wait.
  void change(const std::function<void()>& change);

  // Runs `look` with the lock held and gives its answer.
  bool check(const std::function<bool()>& look);

  // Waits until `ready` (run with the lock held) gives true.
  void wait(const std::function<bool()>& ready);

  // The same for at most `limit`; gives ready's last answer.
  bool waitFor(std::chrono::nanoseconds limit, const std::function<bool()>& ready);

 private:
  state::Clock& clock_;
  std::mutex mu_;
  std::condition_variable cv_;
};

}  // namespace tunnel
