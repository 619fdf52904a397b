/*
 * Runs cleanPath over a table of paths. The separator is an argument there, not taken from the
 * system, so the Windows rules for drives and shares are checked on POSIX too, and the reverse.
 */
#include <gtest/gtest.h>

#include "platform/fs.h"

TEST(Path, Clean) {
  struct Case {
    std::string in;
    char sep;
    std::string out;
  };
  std::vector<Case> cases = {
      {"/home/u//.quorvelane/", '/', "/home/u/.quorvelane"},
      {"a/./b/../c", '/', "a/c"},
      {"../x", '/', "../x"},
      {"/../x", '/', "/x"},
      {"", '/', "."},
      {"rel", '/', "rel"},
      {"D:/tun/\\logs", '\\', "D:\\tun\\logs"},
      {"D:\\tun\\..\\x", '\\', "D:\\x"},
      {"C:\\Users\\me\\.quorvelane", '\\', "C:\\Users\\me\\.quorvelane"},
      {"\\\\srv\\share\\a\\..\\b", '\\', "\\\\srv\\share\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::cleanPath(c.in, c.sep), c.out) << c.in;
}
