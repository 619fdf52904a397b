// Child processes on POSIX systems: fork and exec. On Linux the child is
// tied to us with a parent-death signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/env.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

std::string reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

// The paths to try for `program`: itself when it names a directory, else
// each directory of $PATH in turn. Empty elements are skipped: the current
// directory is searched only when PATH names it.
std::vector<std::string> candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string path = getEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) out.push_back(dir + "/" + program);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string signalName(int sig) {
  const char* name = strsignal(sig);
  std::string text = name ? name : "signal " + std::to_string(sig);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

ExitResult exitResult(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return fail("signal: " + signalName(WTERMSIG(status)));
  return fail("wait status " + std::to_string(status));
}

// What the child tells the parent through the status pipe when it could
// not run the program. Nothing arrives when exec succeeded.
struct ChildFailure {
  int err;
};

// Runs in the child between fork and exec: async-signal-safe calls only,
// on data prepared by the parent.
[[noreturn]] void execChild(pid_t parent, int devnull, int statusPipe,
                            const std::vector<const char*>& paths, char* const* argv) {
  int err = 0;
#ifdef __linux__
  // Killed when the thread that started us ends; the supervisor starts
  // children from the main thread, so that is when the program ends.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) err = errno;
  // The parent may have died before the line above: then nobody would kill us.
  if (!err && getppid() != parent) _exit(127);
#else
  (void)parent;
#endif
  if (!err && dup2(devnull, 0) < 0) err = errno;
  if (!err && devnull == 0 && fcntl(0, F_SETFD, 0) < 0) err = errno;
  if (!err) {
    // The parent may block or ignore SIGINT and SIGTERM; the child starts
    // with the defaults. Handlers were blocked since before fork.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  if (!err) {
    // Like execvp: go on past directories that lack the program or that we
    // may not search, and report a permission problem over a missing file.
    bool denied = false;
    for (const char* path : paths) {
      execve(path, argv, environ);
      err = errno;
      if (err == EACCES) {
        denied = true;
      } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ELOOP &&
                 err != ENAMETOOLONG) {
        break;
      }
    }
    if (denied && err != 0 && (err == ENOENT || err == ENOTDIR)) err = EACCES;
  }
  ChildFailure failure{err};
  ssize_t ignored = write(statusPipe, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

}  // namespace

struct Process::Impl {
  explicit Impl(pid_t p) : pid(p) {}

  // Signals the child unless it has been reaped: its pid may then belong
  // to another process already.
  Err signal(int sig) {
    std::lock_guard<std::mutex> lock(mu);
    if (reaped) return fail("process already finished");
    if (::kill(pid, sig) < 0) return fail("kill: " + reason(errno));
    return std::nullopt;
  }

  const pid_t pid;
  std::mutex mu;
  bool reaped = false;  // under mu
  ExitResult result;    // under mu, once reaped
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::~Process() = default;

Result<std::unique_ptr<Process>> Process::start(const std::string& program,
                                                const std::vector<std::string>& args) {
  // Everything the child needs is made here: after fork it may not allocate.
  std::vector<std::string> paths = candidates(program);
  if (paths.empty()) return Error{"exec " + program + ": executable file not found in $PATH"};
  std::vector<const char*> pathPtrs;
  for (const auto& p : paths) pathPtrs.push_back(p.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devnull < 0) return Error{"open /dev/null: " + reason(errno)};
  int statusPipe[2];
  if (pipe2(statusPipe, O_CLOEXEC) < 0) {
    int err = errno;
    close(devnull);
    return Error{"pipe: " + reason(err)};
  }

  // No handler of ours may run in the child before it resets them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) execChild(parent, devnull, statusPipe[1], pathPtrs, argv.data());
  int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(devnull);
  close(statusPipe[1]);
  if (pid < 0) {
    close(statusPipe[0]);
    return Error{"fork: " + reason(forkErr)};
  }

  // The pipe closes unread when exec succeeds.
  ChildFailure failure{0};
  ssize_t n;
  do {
    n = read(statusPipe[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(statusPipe[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    bool searched = program.find('/') == std::string::npos;
    if (searched && failure.err == ENOENT)
      return Error{"exec " + program + ": executable file not found in $PATH"};
    return Error{"exec " + program + ": " + reason(failure.err)};
  }
  return std::unique_ptr<Process>(new Process(std::make_unique<Impl>(pid)));
}

ExitResult Process::wait() {
  // Wait for the end without reaping: until the pid is reaped under the
  // lock, interrupt() and kill() can only reach our own child.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->reaped) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(impl_->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    impl_->reaped = true;
    impl_->result = r < 0 ? fail("wait: " + reason(errno)) : exitResult(status);
  }
  return impl_->result;
}

Err Process::interrupt() { return impl_->signal(SIGINT); }

Err Process::kill() { return impl_->signal(SIGKILL); }

}  // namespace platform
