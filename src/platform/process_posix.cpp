// Child processes on POSIX systems: fork and exec, the search path and the
// executable's own path. On Linux every child is tied to us with a
// parent-death signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/env.h"
#include "platform/posix_error.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

namespace {

// The search path when PATH is not set at all, as the C library's execvp
// has it (without the current directory).
const char* const kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The paths to try for `program`: itself when it names a directory, else
// each directory of $PATH (or kDefaultPath) in turn. Empty elements are
// skipped: the current directory is searched only when PATH names it.
std::vector<std::string> candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string path = getEnv("PATH").value_or(kDefaultPath);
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
    return base::fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return base::fail("signal: " + signalName(WTERMSIG(status)));
  return base::fail("wait status " + std::to_string(status));
}

// What the child tells the parent through the status pipe when it could
// not run the program. Nothing arrives when exec succeeded.
struct ChildFailure {
  int err;
};

// Runs in the child between fork and exec: async-signal-safe calls only,
// on data prepared by the parent.
// outFd and errFd become standard output and error unless they are -1.
[[noreturn]] void execChild(pid_t parent, int devnull, int outFd, int errFd, int statusPipe,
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
  if (!err && outFd >= 0 && dup2(outFd, 1) < 0) err = errno;
  if (!err && outFd == 1 && fcntl(1, F_SETFD, 0) < 0) err = errno;
  if (!err && errFd >= 0 && dup2(errFd, 2) < 0) err = errno;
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

// Starts `program` from the first of `paths` that runs, with `args`: its
// pid, or the failure in the words of `Process::start`. With a captureFd,
// that descriptor is its standard output and its errors are discarded.
base::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& paths,
                          const std::vector<std::string>& args, Output output, int captureFd = -1,
                          int errCaptureFd = -1) {
  // Everything the child needs is made here: after fork it may not allocate.
  if (paths.empty()) return base::Error{"exec " + program + ": executable file not found in $PATH"};
  std::vector<const char*> pathPtrs;
  pathPtrs.reserve(paths.size());
  for (const auto& p : paths) pathPtrs.push_back(p.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Read and write: it serves as standard input and, discarding, as output.
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return base::Error{"open /dev/null: " + errnoText(errno)};
  int statusPipe[2];
  if (pipe2(statusPipe, O_CLOEXEC) < 0) {
    int err = errno;
    close(devnull);
    return base::Error{"pipe: " + errnoText(err)};
  }

  // No handler of ours may run in the child before it resets them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t parent = getpid();
  pid_t pid = fork();
  bool quiet = output == Output::kDiscard || captureFd >= 0;
  int outFd = captureFd >= 0 ? captureFd : quiet ? devnull : -1;
  if (pid == 0)
    execChild(parent, devnull, outFd,
              errCaptureFd >= 0 ? errCaptureFd
              : quiet           ? devnull
                                : -1,
              statusPipe[1], pathPtrs, argv.data());
  int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(devnull);
  close(statusPipe[1]);
  if (pid < 0) {
    close(statusPipe[0]);
    return base::Error{"fork: " + errnoText(forkErr)};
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
      return base::Error{"exec " + program + ": executable file not found in $PATH"};
    return base::Error{"exec " + program + ": " + errnoText(failure.err)};
  }
  return pid;
}

// Waits for the child and reaps it.
ExitResult reap(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? base::fail("wait: " + errnoText(errno)) : exitResult(status);
}

}  // namespace

struct Process::Impl {
  Impl(pid_t p, int outFd, int errFd) : pid(p), out(outFd), err(errFd) {}
  ~Impl() {
    for (int fd : {out, err}) {
      if (fd >= 0) close(fd);
    }
  }

  // Signals the child unless it has been reaped: its pid may then belong
  // to another process already.
  base::Err signal(int sig) {
    std::lock_guard<std::mutex> lock(mu);
    if (reaped) return base::fail("process already finished");
    if (::kill(pid, sig) < 0) return base::fail("kill: " + errnoText(errno));
    return std::nullopt;
  }

  const pid_t pid;
  const int out, err;  // the read ends of the output pipes, or -1
  std::mutex mu;
  bool reaped = false;  // under mu
  ExitResult result;    // under mu, once reaped
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::~Process() = default;

base::Result<std::unique_ptr<Process>> Process::start(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      ChildOutput output) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  if (output == ChildOutput::kPipes && (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)) {
    int e = errno;
    closeAll();
    return base::Error{"pipe: " + errnoText(e)};
  }
  base::Result<pid_t> pid =
      spawn(program, candidates(program), args, Output::kInherit, out[1], err[1]);
  for (int* end : {&out[1], &err[1]}) {
    if (*end >= 0) close(*end);
    *end = -1;
  }
  if (!pid.ok()) {
    closeAll();
    return pid.error();
  }
  return std::unique_ptr<Process>(new Process(std::make_unique<Impl>(*pid, out[0], err[0])));
}

size_t Process::read(Stream stream, char* buf, size_t size) {
  int fd = stream == Stream::kOut ? impl_->out : impl_->err;
  if (fd < 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : static_cast<size_t>(n);
  }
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
    impl_->result = reap(impl_->pid);
    impl_->reaped = true;
  }
  return impl_->result;
}

base::Err Process::interrupt() { return impl_->signal(SIGINT); }

base::Err Process::kill() { return impl_->signal(SIGKILL); }

base::Result<std::string> findProgram(const std::string& name) {
  for (const std::string& candidate : candidates(name)) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  if (name.find('/') != std::string::npos) return name;
  return base::Error{"exec: \"" + name + "\": executable file not found in $PATH"};
}

base::Result<ExitResult> runToEnd(const std::string& program, const std::vector<std::string>& args,
                                  Output output) {
  base::Result<std::string> path = findProgram(program);
  if (!path.ok()) return path.error();
  base::Result<pid_t> pid = spawn(program, {*path}, args, output);
  if (!pid.ok()) {
    // "exec <path>: <reason>" in the words of a program that was found.
    std::string reason = pid.error().msg.substr(pid.error().msg.find(": ") + 2);
    return base::Error{"fork/exec " + *path + ": " + reason};
  }
  return reap(*pid);
}

base::Result<std::string> runForOutput(const std::string& program,
                                       const std::vector<std::string>& args) {
  base::Result<std::string> path = findProgram(program);
  if (!path.ok()) return path.error();
  int out[2];
  if (pipe2(out, O_CLOEXEC) < 0) return base::Error{"pipe: " + errnoText(errno)};
  base::Result<pid_t> pid = spawn(program, {*path}, args, Output::kDiscard, out[1]);
  close(out[1]);
  if (!pid.ok()) {
    close(out[0]);
    std::string reason = pid.error().msg.substr(pid.error().msg.find(": ") + 2);
    return base::Error{"fork/exec " + *path + ": " + reason};
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (ExitResult result = reap(*pid); result.failed()) return *result;
  return text;
}

base::Result<std::string> executablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return base::Error{"readlink /proc/self/exe: " + errnoText(errno)};
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
