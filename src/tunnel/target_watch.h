// Whether the tunnel's target answers: tried once at the start of each
// cycle, off the tunnel's own path, and every two seconds after that until
// it does; qv says when nothing answers and when it answers at last.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "state/context.h"
#include "tunnel/target.h"

namespace tunnel {

// The line for a target that does not answer; `v6Answers`: the target is
// 127.0.0.1 and something answers at [::1] on its port.
std::string nothingAnswers(const Target& where, bool v6Answers);

class TargetWatch {
 public:
  using Log = std::function<void(const std::string&)>;

  // Starts trying `where` on a thread of its own, logging through `log`.
  TargetWatch(state::Context& ctx, Target where, Log log);
  // Stops trying and waits for the thread (at most one try, bounded).
  ~TargetWatch();
  TargetWatch(const TargetWatch&) = delete;
  TargetWatch& operator=(const TargetWatch&) = delete;

 private:
  void run();
  bool answers(const std::string& host);

  state::Context& ctx_;
  Target where_;
  int port_;
  Log log_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // under mu_
  std::thread thread_;
};

}  // namespace tunnel
