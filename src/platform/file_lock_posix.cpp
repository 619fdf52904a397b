// A file lock on POSIX systems: flock, which the system lets go of when the
// last descriptor of the file closes, so with the process.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_lock.h"
#include "platform/posix_error.h"
#include "platform/process.h"

namespace platform {

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

base::Err FileLock::tryLock(const std::string& path) {
  release();
  holder_ = 0;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::fail("open " + path + ": " + errnoText(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EWOULDBLOCK) {
      char buf[32] = {};
      ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      if (n > 0) holder_ = std::strtoul(buf, nullptr, 10);
      ::close(fd);
      return std::nullopt;
    }
    ::close(fd);
    return base::fail("lock " + path + ": " + errnoText(err));
  }
  std::string pid = std::to_string(processId()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    int err = errno;
    ::close(fd);
    return base::fail("write " + path + ": " + errnoText(err));
  }
  handle_ = fd;
  return std::nullopt;
}

}  // namespace platform
