// The exit queue of one frpc run.
#include "tunnel/exit_queue.h"

namespace tunnel {

ExitQueue::ExitQueue(StopQueue& stops) : stops_(stops) {}

ExitQueue::~ExitQueue() {
  // The thread's lambda uses `this`, so it must have ended before the members go; without
  // startWaiter there is nothing to join.
  if (waiter_.joinable()) waiter_.join();
}

void ExitQueue::startWaiter(std::function<base::Err()> waitForExit) {
  waiter_ = std::thread([this, waitForExit = std::move(waitForExit)] { put(waitForExit()); });
}

void ExitQueue::put(base::Err result) {
  stops_.room().change([&] {
    // given_ stays true after a take, while full_ goes back to false. So with "exit status 1"
    // already taken, a later "exit status 9" cannot fill the empty slot again.
    if (given_) return;
    given_ = true;
    full_ = true;
    result_ = std::move(result);
  });
}

bool ExitQueue::takeLocked(base::Err& result) {
  if (!full_) return false;
  full_ = false;
  result = std::move(result_);
  return true;
}

Woke ExitQueue::waitOrStop(base::Err& result) {
  Woke woke = Woke::kExited;
  // The stop notice first, so that a stop asked for is never lost.
  stops_.room().wait([&] {
    // Taking the stop notice leaves full_ alone, so a result that is also in comes out of the next
    // wait.
    if (stops_.takeLocked()) {
      woke = Woke::kStopped;
      return true;
    }
    return takeLocked(result);
  });
  return woke;
}

Woke ExitQueue::waitFor(std::chrono::nanoseconds limit, base::Err& result) {
  bool exited = stops_.room().waitFor(limit, [&] { return takeLocked(result); });
  return exited ? Woke::kExited : Woke::kTimedOut;
}

base::Err ExitQueue::wait() {
  base::Err result;
  stops_.room().wait([&] { return takeLocked(result); });
  return result;
}

}  // namespace tunnel
