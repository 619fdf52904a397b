#include "platform/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/signals.h"
#include "temp_home.h"

namespace platform {

namespace {

using FileTest = TempHome;

}  // namespace

TEST_F(FileTest, WritesANewFileAndReadsItInOrderOrAtAnyPlace) {
  const std::string path = dir_ + "/archive";
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += std::to_string(i) + ",";
  {
    OutFile out;
    ASSERT_TRUE(out.create(path, 0600).ok());
    ASSERT_TRUE(out.write(bytes.substr(0, 1000)).ok());
    ASSERT_TRUE(out.write("").ok());
    ASSERT_TRUE(out.write(bytes.substr(1000)).ok());
    ASSERT_TRUE(out.close().ok());
  }
  EXPECT_EQ(fileMode(path), 0600);

  InFile in;
  ASSERT_TRUE(in.open(path).ok());
  EXPECT_EQ(in.size(), bytes.size());
  std::string got, buf(4096, '\0');
  for (;;) {
    base::Result<size_t> n = in.read(&buf[0], buf.size());
    ASSERT_TRUE(n.ok());
    if (*n == 0) break;
    got.append(buf, 0, *n);
  }
  EXPECT_EQ(got, bytes);
  char five[5];
  ASSERT_TRUE(in.readAt(bytes.size() - 5, five, 5).ok());
  EXPECT_EQ(std::string(five, 5), bytes.substr(bytes.size() - 5));
  base::Err past = in.readAt(bytes.size() - 4, five, 5);
  ASSERT_TRUE(past.failed());
  EXPECT_EQ(past->msg, "read " + path + ": unexpected end of file");
}

TEST_F(FileTest, CreateRefusesWhatIsThere) {
  const std::string file = dir_ + "/file", link = dir_ + "/link";
  ASSERT_TRUE(writeFile(file, "old", 0644).ok());
  ASSERT_EQ(::symlink((dir_ + "/target").c_str(), link.c_str()), 0);
  for (const std::string& path : {file, link}) {
    OutFile out;
    base::Err err = out.create(path, 0600);
    ASSERT_TRUE(err.failed()) << path;
    EXPECT_EQ(err->msg, "open " + path + ": file exists");
  }
  EXPECT_EQ(readFile(file).value(), "old");
  EXPECT_FALSE(exists(dir_ + "/target"));
}

TEST_F(FileTest, TempFileGoesUnlessKept) {
  const std::string gone = dir_ + "/gone", kept = dir_ + "/kept";
  {
    TempFile a(gone), b(kept);
    ASSERT_TRUE(writeFile(gone, "x", 0600).ok());
    ASSERT_TRUE(writeFile(kept, "y", 0600).ok());
    b.keep();
  }
  EXPECT_FALSE(exists(gone));
  EXPECT_TRUE(exists(kept));
}

TEST_F(FileTest, AnInterruptRemovesTheTempFilesAndEndsTheProcess) {
  const std::string part = dir_ + "/part", done = dir_ + "/done";
  ASSERT_TRUE(writeFile(done, "stays", 0600).ok());
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ASSERT_TRUE(writeFile(part, "half", 0600).ok());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As in a process started from a terminal, whatever ran before here.
      for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      TempFile t(part), d(done);
      d.keep();
      ::raise(sig);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(exists(part)) << sig;
    EXPECT_TRUE(exists(done)) << sig;
  }
}

TEST_F(FileTest, RemoveEmptyDirLeavesAFullOne) {
  ASSERT_TRUE(makeDirs(dir_ + "/a/b", 0755).ok());
  ASSERT_TRUE(writeFile(dir_ + "/a/f", "", 0600).ok());
  EXPECT_TRUE(removeEmptyDir(dir_ + "/a/b"));
  EXPECT_FALSE(removeEmptyDir(dir_ + "/a"));
  EXPECT_TRUE(exists(dir_ + "/a/f"));
}

}  // namespace platform
