// Files read and written piece by piece, on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys_error.h"

namespace platform {

namespace {

// Exactly n bytes at `offset`; fewer is an error.
base::Err readAllAt(int fd, const std::string& path, std::uint64_t offset, char* dst, size_t n) {
  // pread may deliver less than asked: if 6 of 10 bytes come, the next pass asks for 4 at offset +
  // 6. It does not move the file position, so reading back leaves later writes where they were.
  while (n > 0) {
    ssize_t got = ::pread(fd, dst, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path, errno);
    }
    // Without this check a file that ends early would keep the loop running forever, as n would no
    // longer shrink.
    if (got == 0) return base::Error{"read " + path + ": unexpected end of file"};
    dst += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return std::nullopt;
}

}  // namespace

OutFile::~OutFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

base::Err OutFile::open(const std::string& path, int mode, Open how) {
  path_ = path;
  // O_EXCL makes the open fail if anything has the name, even a dangling link. O_RDWR is what lets
  // readAt work on the file later.
  int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (how == Open::kTruncate) flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  // A replacement starts owner-only and gets its mode below, past the umask.
  int fd =
      ::open(path.c_str(), flags, how == Open::kReplacement ? 0600 : static_cast<mode_t>(mode));
  if (fd < 0) return sysError("open", path, errno);
  // fchmod ignores the umask: with umask 022 a wanted 0664 would come out of open as 0644, but is
  // set in full here.
  if (how == Open::kReplacement && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    // Saved first, since close and unlink may overwrite errno.
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return sysError("chmod", path, err);
  }
  handle_ = fd;
  return std::nullopt;
}

base::Err OutFile::write(std::string_view bytes) {
  if (handle_ < 0) return sysError("write", path_, EBADF);
  // A write may take only part of the bytes, so the rest is offered again. Empty input makes no
  // system call and succeeds.
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path_, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

base::Err OutFile::readAt(std::uint64_t offset, char* dst, size_t n) {
  if (handle_ < 0) return sysError("read", path_, EBADF);
  return readAllAt(static_cast<int>(handle_), path_, offset, dst, n);
}

base::Err OutFile::close() {
  if (handle_ < 0) return std::nullopt;
  int fd = static_cast<int>(handle_);
  // Cleared before closing, even if that fails, so the destructor cannot close a descriptor number
  // that has since been given to another file.
  handle_ = -1;
  if (::close(fd) != 0) return sysError("close", path_, errno);
  return std::nullopt;
}

base::Err OutFile::sync() {
  if (handle_ < 0) return sysError("sync", path_, EBADF);
  if (::fsync(static_cast<int>(handle_)) != 0) return sysError("sync", path_, errno);
  return std::nullopt;
}

InFile::~InFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

base::Err InFile::open(const std::string& path) {
  path_ = path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return sysError("stat", path, err);
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return std::nullopt;
}

// Returns after one successful read, which may be shorter than n before the end of the file;
// callers loop until they get 0.
base::Result<size_t> InFile::read(char* dst, size_t n) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), dst, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return sysError("read", path_, errno);
  }
}

base::Err InFile::readAt(std::uint64_t offset, char* dst, size_t n) {
  return readAllAt(static_cast<int>(handle_), path_, offset, dst, n);
}

}  // namespace platform

namespace platform {

// A hidden name in the same directory.
std::string replacementName(const std::string& path, const std::string& unique) {
  // "/x/frpc" with unique "7" becomes "/x/.frpc.tmp7". Staying in the same directory matters
  // because rename cannot cross file systems.
  return dirOf(path) + "/." + baseName(path) + ".tmp" + unique;
}

// rename replaces an existing file in one step, so the path holds either the old contents or the
// new.
base::Err moveOver(const std::string& from, const std::string& path) {
  if (::rename(from.c_str(), path.c_str()) != 0) return sysError("rename", path, errno);
  return std::nullopt;
}

bool removeEmptyDir(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace platform
