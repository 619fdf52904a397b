// A lock on a folder on POSIX systems: flock on the folder itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dir_lock.h"
#include "platform/posix_error.h"

namespace platform {

// Keeps runs apart through flock on a descriptor of the folder itself, so no lock file is left in
// it. lock() opens, locks, then checks that the folder still exists before handle_ takes over the
// descriptor; closing that descriptor releases the lock. listDir neither takes nor needs it.
DirLock::~DirLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

base::Result<Locked> DirLock::lock(const std::string& dir, const std::function<void()>& onWait) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Error{"open " + dir + ": " + errnoText(errno)};
  Locked how = Locked::kAtOnce;
  // Trying without blocking first shows whether another run holds the lock, so onWait is called
  // only before a real wait.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      int err = errno;
      ::close(fd);
      return base::Error{"lock " + dir + ": " + errnoText(err)};
    }
    onWait();
    how = Locked::kAfterWaiting;
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return base::Error{"lock " + dir + ": " + errnoText(err)};
    }
  }
  // The run that held it may have removed the folder on its way out.
  struct stat st {};
  // An open descriptor outlives the folder's removal, with link count 0; a lock on it would not
  // exclude runs that make the folder anew.
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
    ::close(fd);
    return Locked::kFolderGone;
  }
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = fd;
  return how;
}

base::Result<std::vector<std::string>> listDir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return base::Error{"read " + dir + ": " + errnoText(errno)};
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return base::Error{"read " + dir + ": " + errnoText(err)};
  return out;
}

}  // namespace platform
