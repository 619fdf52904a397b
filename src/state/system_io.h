// The real network, processes, clock and standard streams: each forwards
// to platform/.
#pragma once

#include <string_view>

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
  base::Result<platform::ExitResult> run(const std::string& program,
                                         const std::vector<std::string>& args,
                                         platform::Output output) override;
  base::Result<std::string> output(const std::string& program,
                                   const std::vector<std::string>& args) override;
  base::Result<std::string> selfPath() override;
};

class SystemClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override;
  std::int64_t unixTime() override;
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
               std::chrono::nanoseconds delay, const std::function<bool()>& ready) override;
};

// What the process writes on its standard output and standard error.
void systemOut(std::string_view text);
void systemErr(std::string_view text);

}  // namespace state
