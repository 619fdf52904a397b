/*
 * Runs baseName over a table of paths with either separator, trailing separators, nothing but
 * separators, and a space that must be kept.
 */
#include "archive/extract.h"

#include <gtest/gtest.h>

TEST(Archive, BaseName) {
  struct Case {
    const char* path;
    const char* base;
  };
  const Case cases[] = {
      {"frpc.exe", "frpc.exe"},
      {"frp_0.71.1_windows_amd64/frpc.exe", "frpc.exe"},
      {"a\\b\\frpc.exe", "frpc.exe"},
      {"a/b\\frpc", "frpc"},
      {"dir/frpc/", "frpc"},
      {"dir\\frpc\\\\/", "frpc"},
      {"/", ""},
      {"", ""},
      {"./frpc", "frpc"},
      {"a/ frpc", " frpc"},
  };
  // Streaming the path tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(archive::baseName(c.path), c.base) << c.path;
}
