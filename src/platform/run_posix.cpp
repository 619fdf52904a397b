// Running a program to its end, the search path and the executable's own
// path on POSIX systems.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/env.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

// stat follows symbolic links, so a link to a program counts. The regular-file test keeps out
// directories, whose execute bit only means they may be entered.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Result<std::string> findProgram(const std::string& name) {
  // A name with a slash is a path already and comes back unchecked; if nothing is there, the spawn
  // in runToEnd reports it.
  if (name.find('/') != std::string::npos) return name;
  // Empty entries would mean the current directory, which is not searched.
  std::string path = envOr("PATH");
  size_t start = 0;
  // With `<=` an empty PATH still gives one empty entry, which is skipped. For "/a:/b" the entries
  // start at 0 and 3, then start becomes 6, past the size of 5, and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return Error{"exec: \"" + name + "\": executable file not found in $PATH"};
}

Err runToEnd(const std::string& program, const std::vector<std::string>& args, Output output) {
  Result<std::string> path = findProgram(program);
  if (!path.ok()) return path.error();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard input is at its end from the start, so a program that reads it cannot
  // wait for the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output == Output::Discard) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added: descriptor 1 is already the null device when 2
    // becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  std::vector<char*> argv;
  // The child sees the name as the caller gave it, while the path found goes to posix_spawn
  // separately. The pointers borrow from `program` and `args`, which outlive the call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, path->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (rc != 0) return Error{"fork/exec " + *path + ": " + lowered(std::strerror(rc))};

  int status = 0;
  // A signal handled in this process can interrupt the wait; the child is still running then, so
  // the wait starts again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{"wait: " + lowered(std::strerror(errno))};
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) return Error{"signal: " + lowered(strsignal(WTERMSIG(status)))};
  return Error{"exit status " + std::to_string(status)};
}

Result<std::string> executablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Error{"readlink /proc/self/exe: " + lowered(std::strerror(errno))};
    // readlink cuts a long path without an error and adds no terminator, so a full buffer may hold
    // only part of it. A result of 256 bytes in the first buffer is read again with 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
