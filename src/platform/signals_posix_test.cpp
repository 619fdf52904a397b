// Stop signals on POSIX systems: held from the start of main, so that no
// thread started later can take one and end the process without its
// clean-up.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace platform {

namespace {

void sayUndone() {
  static const char kText[] = "undone\n";
  (void)!::write(2, kText, sizeof kText - 1);
}

}  // namespace

TEST(Signals, ThreadsStartedAfterHoldStopsHaveThemBlocked) {
  holdStops();
  sigset_t seen;
  sigemptyset(&seen);
  std::thread([&seen] { pthread_sigmask(SIG_BLOCK, nullptr, &seen); }).join();
  EXPECT_TRUE(sigismember(&seen, SIGINT));
  EXPECT_TRUE(sigismember(&seen, SIGTERM));
}

// Before watchStops, a stop signal sent while another thread runs (as
// libcurl's resolver does) still ends the process the default way, after
// the files named for it are removed and the undo has run. The child of a
// "threadsafe" death test runs this body again from the start in a fresh
// process (so that holdStops starts there too): it takes the parent's file
// from the environment.
TEST(SignalsDeathTest, BeforeWatchingAStopEndsTheProcessAfterItsCleanUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv("QV_TEST_PART");
  std::string path = inherited ? inherited
                               : (std::filesystem::temp_directory_path() /
                                  ("qv-signals-" + std::to_string(::getpid()) + ".tmp"))
                                     .string();
  if (!inherited) ::setenv("QV_TEST_PART", path.c_str(), 1);
  for (int sig : {SIGINT, SIGTERM}) {
    std::ofstream(path) << "x";
    EXPECT_EXIT(
        {
          holdStops();
          removeOnInterrupt(path);
          undoOnInterrupt(sayUndone);
          std::thread busy([] { ::pause(); });
          busy.detach();
          ::kill(::getpid(), sig);
          for (int i = 0; i < 100; ++i) ::usleep(100000);  // bounded: 10 s
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), "undone");
    EXPECT_FALSE(std::filesystem::exists(path)) << sig;
  }
  std::filesystem::remove(path);
  ::unsetenv("QV_TEST_PART");
}

}  // namespace platform
