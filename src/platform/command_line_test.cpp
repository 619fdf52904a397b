#include "platform/command_line.h"

#include <gtest/gtest.h>

#include "windows_args.h"

namespace {

std::vector<std::string> parse(const std::string& line) {
  return testing_support::parseWindowsArgs(line);
}

}  // namespace

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"plain", "plain"},
      {"C:\\Program Files\\qv\\frpc.exe", "\"C:\\Program Files\\qv\\frpc.exe\""},
      {"C:\\dir\\", "C:\\dir\\"},  // no space: backslashes stay as they are
      {"", "\"\""},
      {"a b\\", "\"a b\\\\\""},  // trailing backslashes doubled before the closing quote
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // a\"b: two backslashes for the one, one for the quote
      {"a\\\\b c", "\"a\\\\b c\""},  // backslashes not before a quote are literal
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quoteArg(c.arg), c.quoted) << c.arg;
}

TEST(CommandLine, ParsesBackToTheArguments) {
  std::vector<std::string> args = {"prog",
                                   "",
                                   "a b",
                                   "\"",
                                   "\\",
                                   "\\\\\"",
                                   "x\\ y\\",
                                   "é ü",
                                   "line\nbreak",
                                   "-c",
                                   "C:\\Users\\Jo Do\\.qv\\frpc-x.toml"};
  EXPECT_EQ(parse(platform::commandLine(args)), args);
}

TEST(WinQuote, LeavesBackslashesAlone) {
  EXPECT_EQ(platform::winQuote(""), "\"\"");
  EXPECT_EQ(platform::winQuote("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(platform::winQuote("D:\\My Tools\\qv.exe"), "\"D:\\My Tools\\qv.exe\"");
  EXPECT_EQ(platform::winQuote("a\tb"), "\"a\tb\"");
  EXPECT_EQ(platform::winQuote("D:\\tools\\qv.exe"), "D:\\tools\\qv.exe");
  EXPECT_EQ(platform::winQuote("C:\\dir with blank\\"),
            "\"C:\\dir with blank\\\"");  // backslashes kept
}
