// Stop notices on POSIX systems: SIGINT and SIGTERM are blocked from the
// start of main and taken by a thread of ours with sigwait. Until
// watchStops, that thread ends the process with the same signal after
// removing the files named for it; a handler does the same for SIGHUP.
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
std::atomic<void (*)()> undoAtEnd{nullptr};

// What an ending signal does before the process ends: only calls that are
// safe in a signal handler.
void cleanUpAtEnd() {
  for (int i = 0; i < kSlots; ++i) {
    if (slotArmed[i].load()) ::unlink(slotPath[i]);
  }
  if (void (*undo)() = undoAtEnd.load()) undo();
}

void onEndingSignal(int sig) {
  int saved = errno;
  cleanUpAtEnd();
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

// Ends the process as `sig`, taken by sigwait, would have by default: sent
// again to this thread with the default action and let through. A signal
// that was ignored never reaches sigwait, so it stays ignored.
void endAsSignalWould(int sig) {
  cleanUpAtEnd();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
}

std::mutex notifyMu;
std::function<void()>* stopNotify = nullptr;  // under notifyMu; set once watched, never freed
std::once_flag held;

void takeStops(sigset_t stops) {
  for (;;) {
    int sig = 0;
    if (sigwait(&stops, &sig) != 0) continue;
    std::function<void()>* notify = nullptr;
    {
      std::lock_guard<std::mutex> lock(notifyMu);
      notify = stopNotify;
    }
    if (notify) {
      (*notify)();
    } else {
      endAsSignalWould(sig);
    }
  }
}

}  // namespace

void holdStops() {
  std::call_once(held, [] {
    // Blocked here, in the main thread, before other threads start (libcurl
    // resolves names on threads of its own): they inherit the mask, so the
    // signals wait for sigwait and never end the process on a thread that
    // does not clean up.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread(takeStops, stops).detach();
  });
}

void watchStops(std::function<void()> notify) {
  holdStops();
  auto* kept = new std::function<void()>(std::move(notify));  // lives as long as the process
  std::lock_guard<std::mutex> lock(notifyMu);
  stopNotify = kept;
}

void undoOnInterrupt(void (*undo)()) {
  {
    std::lock_guard<std::mutex> lock(slotsMu);
    setHandlers();
  }
  undoAtEnd.store(undo);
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
