// The real network, processes and clock: each forwards to platform/.
#pragma once

#include "state/io.h"

namespace state {

class SystemNetwork : public Network {
 public:
  base::Result<platform::HTTPResponse> request(const platform::HTTPRequest& r) override;
  base::Err tryConnect(const std::string& host, int port,
                       std::chrono::milliseconds timeout) override;
  base::Result<std::unique_ptr<platform::TCPConnection>> open(
      const std::string& host, int port, std::chrono::milliseconds timeout) override;
};

class SystemProcesses : public Processes {
 public:
  base::Result<std::unique_ptr<Child>> start(const std::string& program,
                                             const std::vector<std::string>& args,
                                             platform::ChildOutput output) override;
};

class SystemClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override;
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
               std::chrono::nanoseconds delay, const std::function<bool()>& ready) override;
};

}  // namespace state
