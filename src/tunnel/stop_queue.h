// The supervisor's stop queue: one slot for an interrupt or termination
// notice, filled by the platform's signal delivery without blocking, and
// waited on together with a delay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tunnel {

class ExitQueue;

class StopQueue {
 public:
  virtual ~StopQueue() = default;

  // Puts a notice in the slot; a notice that finds it full is dropped.
  void post();

  // Takes the waiting notice; false when there is none.
  bool take();

  // Waits until `delay` has passed or a notice can be taken, whichever comes
  // first. Gives true, with the notice taken, on a notice. Virtual so that
  // qv_probe can print the delays instead of waiting them out.
  virtual bool waitFor(std::chrono::nanoseconds delay);

 protected:
  // The exit queue of each frpc run waits on the same lock and condition
  // variable, so that the main flow can wait for either queue in one wait.
  friend class ExitQueue;
  std::mutex mu_;
  std::condition_variable cv_;
  bool full_ = false;
};

}  // namespace tunnel
