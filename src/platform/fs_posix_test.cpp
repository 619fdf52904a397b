// What fs.h promises on POSIX systems beyond fs_test.cpp: modes, links,
// owners, and the safety judgement's POSIX rules on real directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"

#include "temp_dir.h"

namespace platform {

namespace {

using FsPosixTest = TempDir;

mode_t linkMode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

}  // namespace

// The missing parents are made with the mode too; what is already there is
// left alone; a file in the way is named.
TEST_F(FsPosixTest, MakeDirsGivesTheMode) {
  ASSERT_TRUE(makeDirs(dir_ + "/a/b/c", 0750).ok());
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(fileMode(dir_ + d), 0750) << d;
  ASSERT_TRUE(makePrivateDir(dir_ + "/a/p/q").ok());
  EXPECT_EQ(fileMode(dir_ + "/a/p"), 0700);
  EXPECT_EQ(fileMode(dir_ + "/a/p/q"), 0700);
  EXPECT_EQ(fileMode(dir_ + "/a"), 0750);

  ASSERT_TRUE(writeFile(dir_ + "/f", "x", 0600).ok());
  base::Err onFile = makeDirs(dir_ + "/f", 0700);
  ASSERT_TRUE(onFile.failed());
  EXPECT_EQ(onFile->msg, "mkdir " + dir_ + "/f: not a directory");
  base::Err below = makeDirs(dir_ + "/f/g/h", 0700);
  ASSERT_TRUE(below.failed());
  EXPECT_EQ(below->msg, "mkdir " + dir_ + "/f: not a directory");
}

TEST_F(FsPosixTest, ReplaceFileGivesExactlyTheModeAndNeverFollowsALink) {
  const std::string path = dir_ + "/config.json";
  const std::string target = dir_ + "/target";
  struct Case {
    const char* what;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"nothing there", [] {}},
      {"0644 file",
       [&] {
         ASSERT_TRUE(writeFile(path, "old", 0644).ok());
         ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
       }},
      {"0666 file",
       [&] {
         ASSERT_TRUE(writeFile(path, "old", 0666).ok());
         ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
       }},
      {"4755 file",
       [&] {
         ASSERT_TRUE(writeFile(path, "old", 0755).ok());
         ASSERT_EQ(::chmod(path.c_str(), 04755), 0);
       }},
      {"link to a 4755 file", [&] { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }},
      {"dangling link",
       [&] { ASSERT_EQ(::symlink((dir_ + "/nowhere").c_str(), path.c_str()), 0); }},
  };
  mode_t oldMask = ::umask(0);  // a umask that would let anything through
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    ASSERT_TRUE(writeFile(target, "target", 0755).ok());
    ASSERT_EQ(::chmod(target.c_str(), 04755), 0);
    c.before();

    ASSERT_TRUE(replaceFile(path, "new", 0600).ok());
    EXPECT_EQ(linkMode(path), S_IFREG | 0600);
    EXPECT_EQ(readFile(path).value(), "new");
    EXPECT_EQ(readFile(target).value(), "target");
    EXPECT_EQ(fileMode(target), 04755);
    EXPECT_FALSE(exists(dir_ + "/nowhere"));
  }
  ::umask(oldMask);
  // Another mode is given exactly too, and no temporary file stays.
  ASSERT_TRUE(replaceFile(path, "x", 0644).ok());
  EXPECT_EQ(fileMode(path), 0644);
  EXPECT_EQ(names(), (std::vector<std::string>{"config.json", "target"}));
}

TEST_F(FsPosixTest, UnsafeDirOnPath) {
  const std::string mid = dir_ + "/mid", home = mid + "/home";
  ASSERT_EQ(::mkdir(mid.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  struct Case {
    int midMode, homeMode;
    std::string path;  // judged
    Safety why;
    std::string dir;  // named
    bool above;
  };
  const Case cases[] = {
      {0755, 0700, home, Safety::kSafe, "", false},
      {0755, 0777, home, Safety::kOthersCanWrite, home, false},
      {0755, 01777, home, Safety::kOthersCanWrite, home, false},
      {0775, 0700, home, Safety::kOthersCanWrite, mid, true},
      {0757, 0700, home, Safety::kOthersCanWrite, mid, true},
      {01777, 0700, home, Safety::kSafe, "", false},
      // A home yet to be made is judged by the directories above it.
      {0777, 0700, mid + "/new/home", Safety::kOthersCanWrite, mid, true},
      {0755, 0700, mid + "/new/home", Safety::kSafe, "", false},
      // ".." and links are resolved first: the directories of the result count.
      {0777, 0700, home + "/../home", Safety::kOthersCanWrite, mid, true},
      {0777, 0700, dir_ + "/link", Safety::kOthersCanWrite, mid, true},
      {0755, 0777, dir_ + "/link", Safety::kOthersCanWrite, home, false},
      // Not to be looked at: whatever uses it reports the failure.
      {0755, 0700, dir_ + "/file/home", Safety::kSafe, "", false},
  };
  ASSERT_EQ(::symlink(home.c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_TRUE(writeFile(dir_ + "/file", "", 0600).ok());
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(mid.c_str(), static_cast<mode_t>(c.midMode)), 0);
    ASSERT_EQ(::chmod(home.c_str(), static_cast<mode_t>(c.homeMode)), 0);
    UnsafeDir got = unsafeDirOnPath(c.path);
    EXPECT_EQ(got.why, c.why) << c.path << " " << std::oct << c.midMode << " " << c.homeMode;
    EXPECT_EQ(got.dir, c.dir) << c.path;
    EXPECT_EQ(got.above, c.above) << c.path;
  }
  ASSERT_EQ(::chmod(mid.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);

  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  // Root's directories above the home are fine; another user's are not.
  ASSERT_EQ(unsafeDirOnPath(home).why, Safety::kSafe);
  ASSERT_EQ(::chown(mid.c_str(), ::geteuid() + 1000, static_cast<gid_t>(-1)), 0);
  UnsafeDir got = unsafeDirOnPath(home);
  EXPECT_EQ(got.why, Safety::kOtherOwner);
  EXPECT_EQ(got.dir, mid);
  ASSERT_EQ(::chown(mid.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::chown(home.c_str(), ::geteuid() + 1000, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(unsafeDirOnPath(home).why, Safety::kOtherOwner);
}

TEST_F(FsPosixTest, AbsolutePath) {
  EXPECT_EQ(absolutePath("/a//b/../c/").value(), "/a/c");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  base::Result<std::string> rel = absolutePath("tools/./frpc");
  base::Result<std::string> up = absolutePath("../x");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(rel.value(), dir_ + "/tools/frpc");
  EXPECT_EQ(up.value(), dir_.substr(0, dir_.rfind('/')) + "/x");
}

}  // namespace platform
