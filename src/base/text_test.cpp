/*
 * Checks the text helpers on short literals, mostly at their edges. Trimming is tried with inner
 * blanks, with nothing but blanks and with multi-byte characters; prefixes with equal, empty and
 * too long ones. Decimal parsing runs through a table that pairs a text and a ceiling with the
 * number wanted, or with nothing for a text that must be refused.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {

TEST(Text, TrimSpace) {
  EXPECT_EQ(trimSpace("  tok \n"), "tok");
  EXPECT_EQ(trimSpace("\t\r\ntok"), "tok");
  EXPECT_EQ(trimSpace("\xc2\xa0tok\xe3\x80\x80"), "tok");  // no-break and ideographic spaces
  EXPECT_EQ(trimSpace("a b"), "a b");
  EXPECT_EQ(trimSpace(" \n "), "");
  // The last byte is a continuation byte, so trimSpace must step back to the start of the
  // character before judging it.
  EXPECT_EQ(trimSpace("t\xc3\xa9"), "t\xc3\xa9");  // a non-space multi-byte end stays
}

TEST(Text, TrimBytes) {
  EXPECT_EQ(trimBytes(" \t 42\t", " \t"), "42");
  EXPECT_EQ(trimBytes("4 2", " "), "4 2");
  EXPECT_EQ(trimBytes(" \t ", " \t"), "");
  EXPECT_EQ(trimBytes("\r\nx\n", " "), "\r\nx\n");  // only the bytes given
}

TEST(Text, StartsWith) {
  EXPECT_TRUE(startsWith("qv-3000", "qv-"));
  EXPECT_TRUE(startsWith("qv-", "qv-"));
  EXPECT_TRUE(startsWith("x", ""));
  // Also shows that a text shorter than the prefix is no error.
  EXPECT_FALSE(startsWith("qv", "qv-"));  // shorter than the prefix
  EXPECT_FALSE(startsWith("QV-3000", "qv-"));
  EXPECT_TRUE(startsWithFold("Content-Length: 5", "content-length:"));
  EXPECT_FALSE(startsWithFold("Content", "content-length:"));
}

TEST(Text, ParseDecimal) {
  struct Case {
    std::string text;
    std::uint64_t ceiling;
    std::optional<std::uint64_t> want;
  };
  // Values just below, at and above a ceiling show that it is itself allowed, and leading zeros do
  // not count towards it.
  const std::vector<Case> cases = {
      {"0", UINT64_MAX, 0},
      {"003000", UINT64_MAX, 3000},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, UINT64_MAX},  // past the type: the ceiling
      {"99999999999999999999999", UINT64_MAX, UINT64_MAX},
      {"65535", 65536, 65535},
      {"65536", 65536, 65536},
      {"70000", 65536, 65536},
      {"", UINT64_MAX, std::nullopt},
      {"+1", UINT64_MAX, std::nullopt},
      {"-1", UINT64_MAX, std::nullopt},
      {" 1", UINT64_MAX, std::nullopt},
      {"1 ", UINT64_MAX, std::nullopt},
      {"1x", UINT64_MAX, std::nullopt},
      {"\xd9\xa1", UINT64_MAX, std::nullopt},  // a digit, but not an ASCII one
  };
  for (const Case& c : cases) {
    // Names the text of the failing row, since all rows share one expectation.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDecimal(c.text, c.ceiling), c.want);
  }
}

}  // namespace base
