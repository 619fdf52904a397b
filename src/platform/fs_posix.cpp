// Files and directories on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fs.h"
#include "platform/posix_error.h"

namespace platform {

const char kPathSeparator = '/';

namespace {

base::Error sysError(const std::string& op, const std::string& path, int err) {
  return base::Error{op + " " + path + ": " + errnoText(err)};
}

base::Err writeFd(int fd, const std::string& path, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path, errno);
    }
    off += static_cast<size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

base::Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return sysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

base::Err writeFile(const std::string& path, const std::string& bytes, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return sysError("open", path, errno);
  base::Err err = writeFd(fd, path, bytes);
  if (::close(fd) != 0 && err.ok()) err = sysError("close", path, errno);
  return err;
}

base::Err replaceFile(const std::string& path, const std::string& bytes, int mode) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = dirOf(path) + "/." + baseName(path) + ".tmp" + std::to_string(::getpid()) +
                    "-" + std::to_string(counter++);
  // A fresh file, never one found at the name; the umask has no say in the
  // mode, and rename() replaces a symbolic link at `path` rather than
  // following it.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return sysError("open", tmp, errno);
  base::Err err = writeFd(fd, tmp, bytes);
  if (err.ok() && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) err = sysError("chmod", tmp, errno);
  if (err.ok() && ::fsync(fd) != 0) err = sysError("sync", tmp, errno);
  if (::close(fd) != 0 && err.ok()) err = sysError("close", tmp, errno);
  if (err.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) err = sysError("rename", path, errno);
  if (err.failed()) ::unlink(tmp.c_str());
  return err;
}

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mode says it all here: makePrivateDir passes 0700.
base::Err makeDir(const std::string& path, int mode, DirAccess) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return std::nullopt;
  int err = errno;
  if (err != EEXIST) return sysError("mkdir", path, err);
  // Something is there: fine when it is a directory.
  return isDir(path) ? base::Err() : sysError("mkdir", path, ENOTDIR);
}

bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

int fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

namespace {

// The parts of a path, split at "/", without empty ones and ".".
std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = end + 1;
  }
  return out;
}

// The walk of unsafeDirOnPath: `todo` holds the parts still to go, the next
// one last; `at` is the directory reached so far, resolved.
struct Walk {
  std::vector<std::string> todo;
  std::string at = "/";
  int links = 0;
};

// A program file's verdict from the rule for directories above the home.
FileSafety asFileSafety(DirSafety why) {
  if (why == DirSafety::Safe) return FileSafety::Safe;
  return why == DirSafety::OtherOwner ? FileSafety::OtherOwner : FileSafety::OthersCanWrite;
}

// Each directory of a resolved path, from the deepest up to the root.
UnsafeDir judgeUpward(std::string dir, bool above) {
  for (;; above = true) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return UnsafeDir{};
    DirSafety why = judgeDir(st.st_uid, st.st_mode & 07777, ::geteuid(), above);
    if (why != DirSafety::Safe) return UnsafeDir{why, dir, above, ""};
    if (dir == "/") return UnsafeDir{};
    dir = dirOf(dir);
  }
}

}  // namespace

UnsafeDir unsafeDirOnPath(const std::string& path) {
  const UnsafeDir asGiven{DirSafety::Safe, "", false, path};
  base::Result<std::string> absolute = absolutePath(path);
  if (!absolute.ok()) return asGiven;
  Walk w;
  std::vector<std::string> parts = pathParts(*absolute);
  w.todo.assign(parts.rbegin(), parts.rend());
  const unsigned me = ::geteuid();
  bool exists = true;  // whether `at` is there; past a missing part only names are joined
  while (!w.todo.empty()) {
    std::string part = w.todo.back();
    w.todo.pop_back();
    if (part == "..") {
      w.at = dirOf(w.at);
      continue;
    }
    std::string next = w.at == "/" ? "/" + part : w.at + "/" + part;
    struct stat st {};
    if (!exists || ::lstat(next.c_str(), &st) != 0) {
      if (exists && errno != ENOENT) return asGiven;
      exists = false;
      w.at = next;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // `at`, which holds the link, has been judged on the way in.
      struct stat holder {};
      if (::stat(w.at.c_str(), &holder) != 0) return asGiven;
      DirSafety why = judgeLink(st.st_uid, holder.st_mode & 07777, me);
      if (why != DirSafety::Safe) return UnsafeDir{why, next, true, ""};
      char target[4096];
      ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
      if (n <= 0 || ++w.links > 40) return asGiven;
      std::string to(target, static_cast<size_t>(n));
      if (to[0] == '/') w.at = "/";
      std::vector<std::string> more = pathParts(to);
      w.todo.insert(w.todo.end(), more.rbegin(), more.rend());
      continue;
    }
    w.at = next;
    // A directory passed through on the way: whoever may change it could
    // swap what follows.
    if (!w.todo.empty() && S_ISDIR(st.st_mode)) {
      DirSafety why = judgeDir(st.st_uid, st.st_mode & 07777, me, true);
      if (why != DirSafety::Safe) return UnsafeDir{why, next, true, ""};
    }
  }
  // The home, or the deepest directory above it that exists, and the
  // directories above that.
  std::string deepest = w.at;
  bool above = false;
  while (!isDir(deepest) && deepest != "/") {
    deepest = dirOf(deepest);
    above = true;
  }
  UnsafeDir out = judgeUpward(deepest, above);
  // Without a link on the way, the path given leads where it was judged.
  if (out.why == DirSafety::Safe) out.resolved = w.links > 0 ? w.at : path;
  return out;
}

base::Err renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return sysError("rename " + from, to, errno);
  return std::nullopt;
}

base::Err removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
  return std::nullopt;
}

base::Result<std::string> absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return cleanPath(path, '/');
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return base::Error{"getwd: " + errnoText(errno)};
  return joinPath(buf, path);
}

ProgramFile judgeProgramFile(const std::string& path) {
  ProgramFile out;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) {
    out.why = FileSafety::Missing;
    out.path = out.where = path;
    return out;
  }
  out.path = out.where = real;
  std::free(real);
  struct stat st {};
  if (::stat(out.path.c_str(), &st) != 0) {
    out.why = FileSafety::Missing;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.why = FileSafety::NotRegular;
    return out;
  }
  // The file is judged as a directory above the home, its sticky bit aside.
  out.why = asFileSafety(judgeDir(st.st_uid, st.st_mode & 0777, ::geteuid(), true));
  if (out.why != FileSafety::Safe) return out;
  for (std::string dir = dirOf(out.path);; dir = dirOf(dir)) {
    if (::stat(dir.c_str(), &st) != 0) {
      out.why = FileSafety::Missing;
      out.where = dir;
      return out;
    }
    out.why = asFileSafety(judgeDir(st.st_uid, st.st_mode & 07777, ::geteuid(), true));
    if (out.why != FileSafety::Safe) {
      out.where = dir;
      return out;
    }
    if (dir == "/") return out;
  }
}

}  // namespace platform
