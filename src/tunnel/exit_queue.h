// The exit queue of one frpc run: one slot for frpc's exit result, filled
// by the run's waiter thread and waited on by the main flow together with
// the stop queue or a time limit. Its slot lives in the stop queue's wait
// room (wait_room.h).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/result.h"
#include "tunnel/stop_queue.h"

namespace tunnel {

// How a wait on a run ended.
enum class Woke { kExited, kStopped, kTimedOut };

class ExitQueue {
 public:
  // Waits in the room of `stops`, which must outlive it.
  explicit ExitQueue(StopQueue& stops);
  // Joins the waiter thread: destroy the queue only once the result is in.
  ~ExitQueue();
  ExitQueue(const ExitQueue&) = delete;
  ExitQueue& operator=(const ExitQueue&) = delete;

  // Starts the waiter thread, which calls `waitForExit` (it blocks until the
  // run has ended) and puts what it gives into the slot.
  void startWaiter(std::function<base::Err()> waitForExit);

  // Puts the exit result into the slot; never blocks. Only the first
  // result of a run counts.
  void put(base::Err result);

  // Waits until the exit result is in or a stop notice can be taken, and
  // takes it: Exited with `result` set, or Stopped. When both are there the
  // stop notice is taken, so that a stop asked for is never lost.
  Woke waitOrStop(base::Err& result);

  // Waits at most `limit` for the exit result: Exited with `result` set,
  // or TimedOut.
  Woke waitFor(std::chrono::nanoseconds limit, base::Err& result);

  // Waits for the exit result without limit.
  base::Err wait();

 private:
  // With the room's lock held: takes the result when it is in.
  bool takeLocked(base::Err& result);

  StopQueue& stops_;
  bool full_ = false;   // under the room's lock
  bool given_ = false;  // under the room's lock: a result was put, maybe taken already
  base::Err result_;    // under the room's lock
  std::thread waiter_;
};

}  // namespace tunnel
