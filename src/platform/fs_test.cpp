// The contract of fs.h, checked on every system (qv_tests and, under Wine,
// qv_win32_tests); fs_posix_test.cpp and fs_win32_test.cpp add what only
// one system shows.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dir_lock.h"
#include "temp_dir.h"

namespace platform {

namespace {

using FsTest = TempDir;

// Whether the error names the operation and the path, whatever the
// system's words for the reason.
bool namesOpAndPath(const base::Err& err, const std::string& op, const std::string& path) {
  return err.failed() && err->msg.rfind(op + " " + path + ": ", 0) == 0;
}

}  // namespace

TEST_F(FsTest, MakeDirsWalksUpToWhatExists) {
  ASSERT_TRUE(makeDirs(dir_ + "/a/b/c", 0750).ok());
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) EXPECT_TRUE(isDir(dir_ + d)) << d;
  ASSERT_TRUE(makeDirs(dir_ + "/a/b", 0750).ok());  // already there
  ASSERT_TRUE(makePrivateDir(dir_ + "/a/p/q").ok());
  EXPECT_TRUE(isDir(dir_ + "/a/p/q"));

  ASSERT_TRUE(writeFile(dir_ + "/f", "x", 0600).ok());
  EXPECT_FALSE(isDir(dir_ + "/f"));
  base::Err onFile = makeDirs(dir_ + "/f", 0700);
  EXPECT_TRUE(namesOpAndPath(onFile, "mkdir", dir_ + "/f"))
      << (onFile.failed() ? onFile->msg : "no error");
  base::Err below = makeDirs(dir_ + "/f/g/h", 0700);
  EXPECT_TRUE(namesOpAndPath(below, "mkdir", dir_ + "/f"))
      << (below.failed() ? below->msg : "no error");
}

// A folder's names; a folder that cannot be read is an error, never an
// empty list.
TEST_F(FsTest, ListDir) {
  ASSERT_TRUE(writeFile(dir_ + "/a", "x", 0600).ok());
  ASSERT_TRUE(makeDirs(dir_ + "/sub", 0700).ok());
  auto names = listDir(dir_);
  ASSERT_TRUE(names.ok()) << names.error().msg;
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "sub"}));
  auto empty = listDir(dir_ + "/sub");
  ASSERT_TRUE(empty.ok()) << empty.error().msg;
  EXPECT_TRUE(empty->empty());
  for (const std::string& bad : {dir_ + "/missing", dir_ + "/a"}) {
    auto r = listDir(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(namesOpAndPath(r.err(), "read", bad)) << r.error().msg;
  }
}

TEST_F(FsTest, WholeFilesWrittenReadAndReplaced) {
  const std::string path = dir_ + "/config.json";
  base::Result<std::string> missing = readFile(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(namesOpAndPath(missing.err(), "open", path)) << missing.error().msg;
  EXPECT_FALSE(exists(path));

  std::string big(200000, 'b');
  ASSERT_TRUE(writeFile(path, big, 0600).ok());
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(readFile(path).value(), big);
  ASSERT_TRUE(writeFile(path, "short", 0600).ok());  // emptied first
  EXPECT_EQ(readFile(path).value(), "short");

  for (Sync sync : {Sync::kUnsynced, Sync::kSynced}) {
    for (int mode : {0600, 0644}) {
      ASSERT_TRUE(replaceFile(path, "new " + std::to_string(mode), mode, sync).ok());
      EXPECT_EQ(readFile(path).value(), "new " + std::to_string(mode));
    }
  }
  // No temporary file stays, whether the rename is done or not.
  EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
  base::Err intoNowhere = replaceFile(dir_ + "/no/such/file", "x", 0600);
  EXPECT_TRUE(intoNowhere.failed());
  EXPECT_EQ(names(), std::vector<std::string>{"config.json"});

  ASSERT_TRUE(renameFile(path, dir_ + "/moved").ok());
  EXPECT_EQ(readFile(dir_ + "/moved").value(), "new 420");
  ASSERT_TRUE(removeFile(dir_ + "/moved").ok());
  EXPECT_TRUE(namesOpAndPath(removeFile(dir_ + "/moved"), "remove", dir_ + "/moved"));
}

TEST_F(FsTest, SafetyOfAPrivateDirAndAMissingProgram) {
  const std::string home = dir_ + "/home";
  ASSERT_TRUE(makePrivateDir(home).ok());
  UnsafeDir dir = unsafeDirOnPath(home);
  EXPECT_EQ(dir.why, Safety::kSafe) << dir.dir;
  EXPECT_FALSE(dir.resolved.empty());

  ProgramFile missing = judgeProgramFile(home + "/frpc");
  EXPECT_EQ(missing.why, Safety::kMissing);
  ProgramFile folder = judgeProgramFile(home);
  EXPECT_EQ(folder.why, Safety::kNotRegular);
}

}  // namespace platform
