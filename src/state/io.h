// The run's ways out of the process, as interfaces a test can replace: the
// network, child processes and the clock. system_io.h forwards them to
// platform/.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/tcp_probe.h"

namespace state {

// Sends requests (see platform::httpRequest), tries TCP connections (see
// platform::tryConnect) and opens them for a short exchange (see
// platform::openTCP).
class Network {
 public:
  virtual ~Network() = default;
  virtual base::Result<platform::HTTPResponse> request(const platform::HTTPRequest& r) = 0;
  // Whether anything accepts a connection at host:port within `timeout`;
  // the error is the reason alone ("connection refused", "timed out", ...).
  virtual base::Err tryConnect(const std::string& host, int port,
                               std::chrono::milliseconds timeout) = 0;
  // A connection to host:port for a short exchange of bytes, all of it
  // within `timeout`. Only qv doctor opens them: a network that has no
  // use for them (a test's) refuses.
  virtual base::Result<std::unique_ptr<platform::TCPConnection>> open(
      const std::string& /*host*/, int /*port*/, std::chrono::milliseconds /*timeout*/) {
    return base::Error{"this network opens no connections"};
  }
};

// A started child (see platform::Process).
class Child {
 public:
  virtual ~Child() = default;
  // Blocks until the child has ended; may be called from another thread.
  virtual base::Err wait() = 0;
  virtual base::Err interrupt() = 0;
  virtual base::Err kill() = 0;
  // For a child started with piped output: up to `size` bytes of `stream`,
  // blocking until some come; 0 once the stream has ended.
  virtual size_t read(platform::Stream stream, char* buf, size_t size) = 0;
};

// Starts children (see platform::Process::start).
class Processes {
 public:
  virtual ~Processes() = default;
  virtual base::Result<std::unique_ptr<Child>> start(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     platform::ChildOutput output) = 0;
  // Runs a tool to its end (see platform::runToEnd).
  virtual base::Result<platform::ExitResult> run(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 platform::Output output) = 0;
  // Runs a tool to its end and gives its standard output (see
  // platform::runForOutput).
  virtual base::Result<std::string> output(const std::string& program,
                                           const std::vector<std::string>& args) = 0;
  // This program's own file, an absolute path (see platform::executablePath),
  // for a background run that starts it again.
  virtual base::Result<std::string> selfPath() = 0;
};

// The time of the run's timed waits and measurements.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // The calendar time, in seconds since 1970 (UTC), for what the service
  // dates: the anonymous key's expiry, the reply's Date.
  virtual std::int64_t unixTime() = 0;
  // Waits on `cv`, with `lock` held, until `ready` gives true or `delay` has
  // passed, and gives ready's last answer. `ready` runs with the lock held.
  virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                       std::chrono::nanoseconds delay, const std::function<bool()>& ready) = 0;
};

}  // namespace state
