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

}  // namespace base
