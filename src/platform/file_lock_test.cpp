// The contract of file_lock.h, on every system: one holder at a time, whose
// id the others read, and the lock free again once it is let go.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace platform {

namespace {

using FileLockTest = TempDir;

TEST_F(FileLockTest, OneHolderWhoseIdOthersRead) {
  std::string path = joinPath(dir_, "x.lock");
  FileLock first, second;
  ASSERT_TRUE(first.tryLock(path).ok());
  EXPECT_TRUE(first.held());
  // A second open of the file in this process stands for another process:
  // both systems tie the lock to the open file, not to the process.
  ASSERT_TRUE(second.tryLock(path).ok());
  EXPECT_FALSE(second.held());
  EXPECT_EQ(second.holder(), processId());

  first.release();
  ASSERT_TRUE(second.tryLock(path).ok());
  EXPECT_TRUE(second.held());

  base::Err missing = first.tryLock(joinPath(joinPath(dir_, "no"), "x.lock"));
  EXPECT_TRUE(missing.failed());
}

}  // namespace

}  // namespace platform
