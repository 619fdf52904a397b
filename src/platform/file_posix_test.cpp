// What file.h promises on POSIX systems beyond file_test.cpp: modes,
// symbolic links and signals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "temp_dir.h"

namespace platform {

namespace {

using FilePosixTest = TempDir;

}  // namespace

// The umask can only take bits away, and a usual one such as 022 takes none from 0600, so the
// exact mode can be expected.
TEST_F(FilePosixTest, ANewFileGetsItsMode) {
  const std::string path = dir_ + "/archive";
  OutFile out;
  ASSERT_TRUE(out.create(path, 0600).ok());
  ASSERT_TRUE(out.close().ok());
  EXPECT_EQ(fileMode(path), 0600);
}

TEST_F(FilePosixTest, CreateRefusesWhatIsThere) {
  const std::string file = dir_ + "/file", link = dir_ + "/link";
  ASSERT_TRUE(writeFile(file, "old", 0644).ok());
  // The link dangles: its target is never made, so a create that followed it would succeed and
  // leave a file for the last check to find.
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

TEST_F(FilePosixTest, AnInterruptRemovesTheTempFilesAndEndsTheProcess) {
  const std::string part = dir_ + "/part", done = dir_ + "/done";
  ASSERT_TRUE(writeFile(done, "stays", 0600).ok());
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // Written anew for each signal, since the child of the round before removed it; `done` is
    // written once and must outlast all three.
    ASSERT_TRUE(writeFile(part, "half", 0600).ok());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As in a process started from a terminal, whatever ran before here.
      for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      // Neither death by a signal nor _exit runs destructors, so the removal of `part` can only
      // come from the signal handling.
      TempFile t(part), d(done);
      d.keep();
      ::raise(sig);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that outlived raise would exit with 0 and fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(exists(part)) << sig;
    EXPECT_TRUE(exists(done)) << sig;
  }
}

}  // namespace platform
