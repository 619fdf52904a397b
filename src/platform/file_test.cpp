// The contract of file.h, checked on every system (qv_tests and, under
// Wine, qv_win32_tests); file_posix_test.cpp adds what only POSIX shows.
#include "platform/file.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "temp_dir.h"

namespace platform {

namespace {

using FileTest = TempDir;

}  // namespace

TEST_F(FileTest, WritesANewFileAndReadsItInOrderOrAtAnyPlace) {
  const std::string path = dir_ + "/archive";
  std::string bytes;
  // This gives 108890 bytes, far more than the 4096-byte buffer below, so reading takes many
  // passes. The numbers keep counting up, so a lost or repeated piece shows in the comparison.
  for (int i = 0; i < 20000; ++i) bytes += std::to_string(i) + ",";
  {
    OutFile out;
    ASSERT_TRUE(out.create(path, 0600).ok());
    ASSERT_TRUE(out.write(bytes.substr(0, 1000)).ok());
    // An empty write must succeed and add nothing.
    ASSERT_TRUE(out.write("").ok());
    ASSERT_TRUE(out.write(bytes.substr(1000)).ok());
    ASSERT_TRUE(out.close().ok());
  }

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
  // Only 4 bytes are left from this offset and 5 are asked for, so the read meets the end of the
  // file and must fail rather than return a short result.
  base::Err past = in.readAt(bytes.size() - 4, five, 5);
  ASSERT_TRUE(past.failed());
  EXPECT_EQ(past->msg, "read " + path + ": unexpected end of file");
}

TEST_F(FileTest, CreateRefusesAFileThatIsThere) {
  const std::string file = dir_ + "/file";
  ASSERT_TRUE(writeFile(file, "old", 0644).ok());
  OutFile out;
  base::Err err = out.create(file, 0600);
  ASSERT_TRUE(err.failed());
  // Only the start is compared, as the reason after it is worded by each system.
  EXPECT_EQ(err->msg.rfind("open " + file + ": ", 0), 0u) << err->msg;
  EXPECT_EQ(readFile(file).value(), "old");
}

TEST_F(FileTest, TempFileGoesUnlessKept) {
  const std::string gone = dir_ + "/gone", kept = dir_ + "/kept";
  {
    // Both objects exist before their files do: a TempFile holds a path and does not need the file
    // yet.
    TempFile a(gone), b(kept);
    ASSERT_TRUE(writeFile(gone, "x", 0600).ok());
    ASSERT_TRUE(writeFile(kept, "y", 0600).ok());
    b.keep();
  }
  EXPECT_FALSE(exists(gone));
  EXPECT_TRUE(exists(kept));
}

TEST_F(FileTest, RemoveEmptyDirLeavesAFullOne) {
  ASSERT_TRUE(makeDirs(dir_ + "/a/b", 0755).ok());
  ASSERT_TRUE(writeFile(dir_ + "/a/f", "", 0600).ok());
  EXPECT_TRUE(removeEmptyDir(dir_ + "/a/b"));
  // With b gone, f alone keeps the directory from being empty, and the refusal must leave it
  // untouched.
  EXPECT_FALSE(removeEmptyDir(dir_ + "/a"));
  EXPECT_TRUE(exists(dir_ + "/a/f"));
}

}  // namespace platform
