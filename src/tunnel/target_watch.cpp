// Trying the tunnel's target while the tunnel starts and runs.
#include "tunnel/target_watch.h"

#include <cstdlib>

#include "base/printable.h"

namespace tunnel {

namespace {

// How long one try may take, and the pause between tries.
constexpr std::chrono::milliseconds kTryLimit(1000);
constexpr std::chrono::seconds kPause(2);

// Takes the brackets off an IPv6 host for connecting: "[::1]" becomes "::1". The log lines keep
// the bracketed text from where_.
std::string bare(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::string nothingAnswers(const Target& where, bool v6Answers) {
  std::string line = "nothing answers at " + base::printable(where.text()) +
                     " yet: visitors get an error page until it does";
  if (v6Answers)
    line += "; something answers at [::1]:" + where.port +
            " (a service on IPv6 only): qv http [::1]:" + where.port + " serves it";
  return line;
}

// thread_ is the last member declared, so run finds stop_, cv_ and the rest already built. port_
// reads the member where_, since the parameter has been moved from by then.
TargetWatch::TargetWatch(state::Context& ctx, Target where, Log log)
    : ctx_(ctx),
      where_(std::move(where)),
      port_(std::atoi(where_.port.c_str())),
      log_(std::move(log)),
      thread_([this] { run(); }) {}

TargetWatch::~TargetWatch() {
  {
    // Setting stop_ under mu_ means it can't change between run's check of it and its sleep, which
    // would lose the wake-up.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool TargetWatch::answers(const std::string& host) {
  return ctx_.network().tryConnect(host, port_, kTryLimit).ok();
}

void TargetWatch::run() {
  std::string host = bare(where_.host);
  if (answers(host)) return;
  bool v6 = host == "127.0.0.1" && answers("::1");
  log_(nothingAnswers(where_, v6));
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // True means stop; a pause that runs out gives false and leads to the next try. The lock is
      // released before that try, so the destructor can set stop_ meanwhile.
      if (ctx_.clock().waitFor(lock, cv_, kPause, [this] { return stop_; })) return;
    }
    if (answers(host)) {
      log_(base::printable(where_.text()) + " answers now");
      return;
    }
  }
}

}  // namespace tunnel
