// Child processes on POSIX systems, with real programs (sh, sleep): what
// process_test.cpp checks on every system, and signals, arguments, links.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <future>

using platform::ExitResult;
using platform::Process;

namespace {

std::string text(const ExitResult& r) { return r.failed() ? r->msg : "<nil>"; }

std::unique_ptr<Process> startOrFail(const std::string& program,
                                     const std::vector<std::string>& args) {
  auto p = Process::start(program, args);
  EXPECT_TRUE(p.ok()) << p.error().msg;
  return p.ok() ? std::move(*p) : nullptr;
}

// Waits on another thread, as the supervisor's waiter does; a child that
// outlives the bound is killed so that the test ends.
std::string waitBounded(Process& p, std::future<ExitResult>& done) {
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    (void)p.kill();  // it may have ended meanwhile
    ADD_FAILURE() << "child did not end";
  }
  return text(done.get());
}

}  // namespace

TEST(Process, ExitResults) {
  struct Case {
    std::string script, want;
  } cases[] = {
      {"exit 0", "<nil>"},
      {"exit 3", "exit status 3"},
      {"exit 255", "exit status 255"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -KILL $$", "signal: killed"},
      // Standard input is the null device.
      {"test \"$(readlink /proc/self/fd/0)\" = /dev/null", "<nil>"},
  };
  for (const auto& c : cases) {
    auto p = startOrFail("sh", {"-c", c.script});
    if (p) {
      EXPECT_EQ(text(p->wait()), c.want) << c.script;
    }
  }
}

TEST(Process, ArgumentsPassAsGiven) {
  const std::string script =
      "test $# = 3 && test \"$1\" = 'a b' && test -z \"$2\" && test \"$3\" = '*'";
  auto p = startOrFail("/bin/sh", {"-c", script, "sh", "a b", "", "*"});
  ASSERT_TRUE(p);
  EXPECT_EQ(text(p->wait()), "<nil>");
}

TEST(Process, StartFailures) {
  char dir[] = "/tmp/qv-process-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string plain = std::string(dir) + "/not-executable";
  FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("#!/bin/sh\n", f);
  std::fclose(f);

  struct Case {
    std::string program, want;
  } cases[] = {
      {"qv-no-such-program", "exec qv-no-such-program: executable file not found in $PATH"},
      {"/nonexistent/frpc", "exec /nonexistent/frpc: no such file or directory"},
      {plain, "exec " + plain + ": permission denied"},
  };
  for (const auto& c : cases) {
    auto p = Process::start(c.program, {});
    ASSERT_FALSE(p.ok()) << c.program;
    EXPECT_EQ(p.error().msg, c.want);
  }
  std::remove(plain.c_str());
  rmdir(dir);
}

// The supervisor blocks SIGINT and SIGTERM for its signal thread (and a
// shell may have set SIGINT to be ignored): the child must not inherit that,
// or an interrupt would never reach it.
TEST(Process, InterruptAndKillWhileAnotherThreadWaits) {
  sigset_t stops, oldMask;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &oldMask);
  struct sigaction ignore = {}, oldAction = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldAction);
  auto interrupted = startOrFail("sleep", {"30"});
  auto killed = startOrFail("sleep", {"30"});
  sigaction(SIGINT, &oldAction, nullptr);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ASSERT_TRUE(interrupted && killed);

  for (auto [p, sig, want] : {std::make_tuple(interrupted.get(), SIGINT, "signal: interrupt"),
                              std::make_tuple(killed.get(), SIGKILL, "signal: killed")}) {
    auto done = std::async(std::launch::async, [p = p] { return p->wait(); });
    EXPECT_TRUE((sig == SIGINT ? p->interrupt() : p->kill()).ok());
    EXPECT_EQ(waitBounded(*p, done), want);
    // Reaped: the pid may be another process's now, so it is left alone.
    ASSERT_TRUE(p->interrupt().failed());
    EXPECT_EQ(p->interrupt()->msg, "process already finished");
    ASSERT_TRUE(p->kill().failed());
    EXPECT_EQ(p->kill()->msg, "process already finished");
    EXPECT_EQ(text(p->wait()), want);  // the result stays
  }
}

// When the process that started it dies, however it dies, the child is
// killed too. This process becomes the subreaper of an orphaned grandchild,
// so it can wait for it and see how it ended.
TEST(Process, ChildDiesWithItsParent) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  pid_t middle = fork();
  if (middle == 0) {
    auto p = Process::start("sleep", {"20"});
    pid_t child = p.ok() ? 0 : -1;
    if (p.ok()) {
      // The pid is not in the interface: the child's parent is us.
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", getpid(), getpid());
      FILE* f = std::fopen(path, "r");
      if (!f || std::fscanf(f, "%d", &child) != 1) child = -1;
      if (f) std::fclose(f);
    }
    ssize_t n = write(pids[1], &child, sizeof child);
    _exit(n == sizeof child ? 0 : 1);  // dies without waiting for the child
  }
  close(pids[1]);
  pid_t child = -1;
  ASSERT_EQ(read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(pids[0]);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(middle, &status, 0), middle);
  // Bounded by the child's own 20 s, after which it would exit with 0.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Process, RunForOutput) {
  struct Case {
    std::string script, out, err;
  } cases[] = {
      {"printf 'Linger=no\\n'; echo noise >&2", "Linger=no\n", "<nil>"},
      {"printf ''", "", "<nil>"},
      {"head -c 100000 /dev/zero", std::string(100000, '\0'), "<nil>"},
      {"echo partial; exit 3", "", "exit status 3"},
      {"test \"$(readlink /proc/self/fd/0)\" = /dev/null", "", "<nil>"},
  };
  for (const auto& c : cases) {
    base::Result<std::string> r = platform::runForOutput("sh", {"-c", c.script});
    EXPECT_EQ(r.ok() ? "<nil>" : r.error().msg, c.err) << c.script;
    if (r.ok()) {
      EXPECT_EQ(*r, c.out) << c.script;
    }
  }
  base::Result<std::string> missing = platform::runForOutput("no-such-program-qv", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().msg,
            "exec: \"no-such-program-qv\": executable file not found in $PATH");
}
