#include "base/printable.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {

TEST(Printable, Table) {
  struct Case {
    std::string in, escaped, spaced;
  };
  std::vector<Case> cases = {
      {"", "", ""},
      {"dev@example.com", "dev@example.com", "dev@example.com"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80 a\\b \"q\"", "caf\xc3\xa9 \xf0\x9f\x98\x80 a\\b \"q\"",
       "caf\xc3\xa9 \xf0\x9f\x98\x80 a\\b \"q\""},
      // Retitling the terminal, clearing it, writing the clipboard.
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\a", " ]0;owned "},
      {"\x1b[2J\x1b[1A\x1b[2K", "\\x1b[2J\\x1b[1A\\x1b[2K", " [2J [1A [2K"},
      {"\x1b]52;c;aGk=\x1b\\", "\\x1b]52;c;aGk=\\x1b\\", " ]52;c;aGk= \\"},
      {"a\nb\r\tc\b\f\v", "a\\nb\\r\\tc\\b\\f\\v", "a b  c   "},
      {std::string("\0\x01\x1f", 3), "\\x00\\x01\\x1f", "   "},
      {"\x7f", "\\x7f", " "},
      // C1 controls (CSI, OSC, NEL) in UTF-8: escaped for the terminal,
      // allowed in a TOML comment.
      {"\xc2\x9b"
       "2J\xc2\x9d\xc2\x85",
       "\\u009b2J\\u009d\\u0085",
       "\xc2\x9b"
       "2J\xc2\x9d\xc2\x85"},
      {"\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},  // U+00A0 is no control
      // Not UTF-8: one U+FFFD per byte that starts no valid sequence.
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\x9b", "\xef\xbf\xbd", "\xef\xbf\xbd"},  // a bare C1 byte
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc3", "\xef\xbf\xbd", "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable(c.in), c.escaped) << c.in;
    EXPECT_EQ(printable(c.in, Controls::kSpace), c.spaced) << c.in;
    // Idempotent: the messages' exit applies it again to text a caller
    // already made printable.
    EXPECT_EQ(printable(c.escaped), c.escaped) << c.in;
    EXPECT_EQ(printable(c.spaced, Controls::kSpace), c.spaced) << c.in;
  }
}

TEST(Printable, RuneEscape) {
  EXPECT_EQ(runeEscape('\a'), "\\a");
  EXPECT_EQ(runeEscape('\n'), "\\n");
  EXPECT_EQ(runeEscape(0x1b), "\\x1b");
  EXPECT_EQ(runeEscape(0x7f), "\\x7f");
  EXPECT_EQ(runeEscape(0x85), "\\u0085");
  EXPECT_EQ(runeEscape(0xfeff), "\\ufeff");
  EXPECT_EQ(runeEscape(0xe0001), "\\U000e0001");
}

TEST(Printable, Quote) {
  EXPECT_EQ(quoteText(""), "\"\"");
  EXPECT_EQ(quoteText("ab\x01\x7f"), "\"ab\\x01\\x7f\"");
  EXPECT_EQ(quoteText("caf\xc3\xa9"), "\"caf\xc3\xa9\"");  // printable UTF-8 stays
  EXPECT_EQ(quoteText("\xff"), "\"\\xff\"");               // invalid byte
  EXPECT_EQ(quoteText("\xe2\x80\xa8"), "\"\\u2028\"");
}

}  // namespace base
