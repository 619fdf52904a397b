// A piece of a check that may hang (a tool, the service manager), held to
// the check's time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/format.h"
#include "base/result.h"

namespace doctor {

// Runs `work` on a thread of its own and gives its result, or an error
// once `limit` has passed; a late result is dropped when it comes. What
// `work` uses must outlive it: the run's processes and service manager
// do, since the run ends with the process.
template <typename T, typename Work>
base::Result<T> within(std::chrono::milliseconds limit, Work work) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<base::Result<T>> result;
  };
  auto slot = std::make_shared<Slot>();
  std::thread([slot, work]() {
    base::Result<T> r = work();
    std::lock_guard<std::mutex> lock(slot->m);
    slot->result = std::move(r);
    slot->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(slot->m);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->result.has_value(); }))
    return base::Error{
        base::format("no answer within %d ms", {static_cast<long long>(limit.count())})};
  return std::move(*slot->result);
}

}  // namespace doctor
