// A lock on a folder, taken by the runs of qv that change what is in it
// (frpc's install folder), so that one of them at a time does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// How lock() got the lock.
enum class Locked {
  kAtOnce,        // no one else held it
  kAfterWaiting,  // another run held it, and let it go
  kFolderGone,    // the folder was removed meanwhile: make it and lock again
};

// An exclusive lock on a folder that exists, held until the object goes or
// the process ends, however it ends. POSIX: flock on the folder itself.
// Windows: LockFileEx on a file ".lock" in it, which goes with the last
// run that has it open.
class DirLock {
 public:
  DirLock() = default;
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  // Takes the lock; when another run holds it, calls `onWait` once and
  // waits for it, as long as it takes.
  base::Result<Locked> lock(const std::string& dir, const std::function<void()>& onWait);

 private:
  std::intptr_t handle_ = -1;
};

// The names in a folder, without "." and ".."; an error when it cannot be
// read.
base::Result<std::vector<std::string>> listDir(const std::string& dir);

}  // namespace platform
