// A lock on a file that names its holder: taken without waiting, held
// until the object goes or the process ends, however it ends, and carrying
// the holder's process id for the one that finds it taken.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on `path` (made owner-only when missing) and writes our
  // process id into it. When another process holds it: held() stays false
  // and holder() gives its id (0 when it cannot be read). An error when
  // the file cannot be opened or locked. Taking another lock lets go of
  // the one held before.
  base::Err tryLock(const std::string& path);

  bool held() const { return handle_ != -1; }
  unsigned long holder() const { return holder_; }

  // Lets go of the lock; the file stays.
  void release();

 private:
  std::intptr_t handle_ = -1;
  unsigned long holder_ = 0;
};

}  // namespace platform
