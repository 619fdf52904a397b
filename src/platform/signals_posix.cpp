// Stop notices on POSIX systems: SIGINT and SIGTERM are blocked and taken
// by a thread of ours with sigwait. Before that, a handler removes the
// files named for it and then ends the process with the same signal.
#include <pthread.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/signals.h"

namespace platform {

namespace {

// The files to remove. A slot's path is written while it is free and read
// by the handler only while it is armed; both are plain memory, which a
// signal handler may read.
constexpr int kSlots = 4;
constexpr size_t kMaxPath = 4096;
char slotPath[kSlots][kMaxPath];
std::atomic<bool> slotArmed[kSlots];
std::mutex slotsMu;  // between threads that arm and disarm slots
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onEndingSignal(int sig) {
  int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (slotArmed[i].load()) ::unlink(slotPath[i]);
  }
  // SA_RESETHAND put the default action back and SA_NODEFER lets the
  // signal through at once: the process ends as it would have.
  ::raise(sig);
  errno = saved;
}

// Takes over the signals whose action is the default one; one that is
// ignored (as in a background job) stays ignored, and one already taken
// over stays so.
void setHandlers() {
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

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

int removeOnInterrupt(const std::string& path) {
  if (path.empty() || path.size() >= kMaxPath || path.find('\0') != std::string::npos) return -1;
  std::lock_guard<std::mutex> lock(slotsMu);
  setHandlers();
  for (int i = 0; i < kSlots; ++i) {
    if (slotArmed[i].load()) continue;
    std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
    slotArmed[i].store(true);
    return i;
  }
  return -1;
}

void forgetOnInterrupt(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> lock(slotsMu);
  slotArmed[slot].store(false);
}

}  // namespace platform
