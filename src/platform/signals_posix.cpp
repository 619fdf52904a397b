// Stop notices on POSIX systems: SIGINT and SIGTERM are blocked and taken
// by a thread of ours with sigwait.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/signals.h"

namespace platform {

void watchStops(std::function<void()> notify) {
  // Blocked here, in the main thread, before other threads start: they
  // inherit the mask, so the signals wait for sigwait below and never end
  // the process.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops, notify = std::move(notify)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&stops, &sig) == 0) notify();
    }
  }).detach();
}

}  // namespace platform
