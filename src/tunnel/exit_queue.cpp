// The exit queue of one frpc run.
#include "tunnel/exit_queue.h"

namespace tunnel {

ExitQueue::ExitQueue(StopQueue& stops) : stops_(stops) {}

ExitQueue::~ExitQueue() {
  if (waiter_.joinable()) waiter_.join();
}

void ExitQueue::startWaiter(std::function<base::Err()> waitForExit) {
  waiter_ = std::thread([this, waitForExit = std::move(waitForExit)] { put(waitForExit()); });
}

void ExitQueue::put(base::Err result) {
  {
    std::lock_guard<std::mutex> lock(stops_.mu_);
    if (given_) return;
    given_ = true;
    full_ = true;
    result_ = std::move(result);
  }
  stops_.cv_.notify_all();
}

Woke ExitQueue::waitOrStop(base::Err& result) {
  std::unique_lock<std::mutex> lock(stops_.mu_);
  stops_.cv_.wait(lock, [this] { return stops_.full_ || full_; });
  if (stops_.full_) {
    stops_.full_ = false;
    return Woke::Stopped;
  }
  full_ = false;
  result = std::move(result_);
  return Woke::Exited;
}

Woke ExitQueue::waitFor(std::chrono::nanoseconds limit, base::Err& result) {
  std::unique_lock<std::mutex> lock(stops_.mu_);
  if (!stops_.cv_.wait_for(lock, limit, [this] { return full_; })) return Woke::TimedOut;
  full_ = false;
  result = std::move(result_);
  return Woke::Exited;
}

base::Err ExitQueue::wait() {
  std::unique_lock<std::mutex> lock(stops_.mu_);
  stops_.cv_.wait(lock, [this] { return full_; });
  full_ = false;
  return std::move(result_);
}

}  // namespace tunnel
