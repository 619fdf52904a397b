#include "base/text.h"

#include <gtest/gtest.h>

namespace base {

TEST(Text, TrimSpace) {
  EXPECT_EQ(trimSpace("  tok \n"), "tok");
  EXPECT_EQ(trimSpace("\t\r\ntok"), "tok");
  EXPECT_EQ(trimSpace("\xc2\xa0tok\xe3\x80\x80"), "tok");  // no-break and ideographic spaces
  EXPECT_EQ(trimSpace("a b"), "a b");
  EXPECT_EQ(trimSpace(" \n "), "");
  EXPECT_EQ(trimSpace("t\xc3\xa9"), "t\xc3\xa9");  // a non-space multi-byte end stays
}

TEST(Text, StartsWith) {
  EXPECT_TRUE(startsWith("qv-3000", "qv-"));
  EXPECT_TRUE(startsWith("qv-", "qv-"));
  EXPECT_TRUE(startsWith("x", ""));
  EXPECT_FALSE(startsWith("qv", "qv-"));  // shorter than the prefix
  EXPECT_FALSE(startsWith("QV-3000", "qv-"));
  EXPECT_TRUE(startsWithFold("Content-Length: 5", "content-length:"));
  EXPECT_FALSE(startsWithFold("Content", "content-length:"));
}

}  // namespace base
