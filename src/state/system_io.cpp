// The real network, processes, clock and standard streams, over platform/.
#include "state/system_io.h"

#include "platform/console.h"
#include "platform/process.h"
#include "platform/tcp_probe.h"

namespace state {

namespace {

class SystemChild : public Child {
 public:
  explicit SystemChild(std::unique_ptr<platform::Process> p) : p_(std::move(p)) {}
  base::Err wait() override { return p_->wait(); }
  base::Err interrupt() override { return p_->interrupt(); }
  base::Err kill() override { return p_->kill(); }
  size_t read(platform::Stream stream, char* buf, size_t size) override {
    return p_->read(stream, buf, size);
  }

 private:
  std::unique_ptr<platform::Process> p_;
};

}  // namespace

base::Result<platform::HTTPResponse> SystemNetwork::request(const platform::HTTPRequest& r) {
  return platform::httpRequest(r);
}

base::Err SystemNetwork::tryConnect(const std::string& host, int port,
                                    std::chrono::milliseconds timeout) {
  return platform::tryConnect(host, port, timeout);
}

base::Result<std::unique_ptr<platform::TCPConnection>> SystemNetwork::open(
    const std::string& host, int port, std::chrono::milliseconds timeout) {
  return platform::openTCP(host, port, timeout);
}

base::Result<std::unique_ptr<Child>> SystemProcesses::start(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            platform::ChildOutput output) {
  base::Result<std::unique_ptr<platform::Process>> p =
      platform::Process::start(program, args, output);
  if (!p.ok()) return p.error();
  return std::unique_ptr<Child>(new SystemChild(std::move(*p)));
}

base::Result<platform::ExitResult> SystemProcesses::run(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        platform::Output output) {
  return platform::runToEnd(program, args, output);
}

base::Result<std::string> SystemProcesses::output(const std::string& program,
                                                  const std::vector<std::string>& args) {
  return platform::runForOutput(program, args);
}

base::Result<std::string> SystemProcesses::selfPath() { return platform::executablePath(); }

// A steady clock never goes back, so differences between two calls hold even when the system time
// is changed.
std::chrono::steady_clock::time_point SystemClock::now() {
  return std::chrono::steady_clock::now();
}

std::int64_t SystemClock::unixTime() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::chrono::nanoseconds delay, const std::function<bool()>& ready) {
  // The form with a predicate asks ready before waiting and after each wakeup, so a spurious
  // wakeup does not end the wait. The lock is released while it sleeps.
  return cv.wait_for(lock, delay, ready);
}

void systemOut(std::string_view text) { platform::writeOut(text); }
void systemErr(std::string_view text) { platform::writeErr(text); }

}  // namespace state
