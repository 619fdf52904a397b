// The supervisor's stop queue: one slot for an interrupt or termination
// notice, filled by the platform's signal delivery without blocking, and
// waited on together with a delay. Its slot lives in the wait room it
// shares with each run's exit queue (wait_room.h).
#pragma once

#include <chrono>

#include "state/io.h"
#include "tunnel/wait_room.h"

namespace tunnel {

class StopQueue {
 public:
  // Timed waits go through `clock`, which must outlive the queue.
  explicit StopQueue(state::Clock& clock) : room_(clock) {}

  // Puts a notice in the slot; a notice that finds it full is dropped.
  void post();

  // Takes the waiting notice; false when there is none.
  bool take();

  // Waits until `delay` has passed or a notice can be taken, whichever comes
  // first. Gives true, with the notice taken, on a notice.
  bool waitFor(std::chrono::nanoseconds delay);

  // The room the slot lives in, for the exit queue to wait in as well.
  WaitRoom& room() { return room_; }

  // take() for a caller that holds the room's lock (inside one of its calls).
  bool takeLocked();

 private:
  WaitRoom room_;
  bool full_ = false;  // under the room's lock
};

}  // namespace tunnel
