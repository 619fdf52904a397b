// Files and directories on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

int fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

UnsafeDir unsafeDirOnPath(const std::string& path) {
  // The deepest part of the path that exists, resolved.
  std::string at = path;
  char* real = nullptr;
  bool above = false;
  while ((real = ::realpath(at.c_str(), nullptr)) == nullptr) {
    if (errno != ENOENT) return UnsafeDir{};
    std::string up = dirOf(at);
    if (up == at) return UnsafeDir{};
    at = up;
    above = true;
  }
  std::string dir = real;
  std::free(real);
  for (;; above = true) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return UnsafeDir{};
    DirSafety why = judgeDir(st.st_uid, st.st_mode & 07777, ::geteuid(), above);
    if (why != DirSafety::Safe) return UnsafeDir{why, dir, above};
    if (dir == "/") return UnsafeDir{};
    dir = dirOf(dir);
  }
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
  DirSafety file = judgeDir(st.st_uid, st.st_mode & 0777, ::geteuid(), true);
  if (file != DirSafety::Safe) {
    out.why = file == DirSafety::OtherOwner ? FileSafety::OtherOwner : FileSafety::OthersCanWrite;
    return out;
  }
  for (std::string dir = dirOf(out.path);; dir = dirOf(dir)) {
    if (::stat(dir.c_str(), &st) != 0) {
      out.why = FileSafety::Missing;
      out.where = dir;
      return out;
    }
    DirSafety why = judgeDir(st.st_uid, st.st_mode & 07777, ::geteuid(), true);
    if (why != DirSafety::Safe) {
      out.why = why == DirSafety::OtherOwner ? FileSafety::OtherOwner : FileSafety::OthersCanWrite;
      out.where = dir;
      return out;
    }
    if (dir == "/") return out;
  }
}

}  // namespace platform
