#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

// A parser of the C runtime's rules (as CommandLineToArgvW applies them to
// arguments after the first), to check that quoting gives every argument back.
std::vector<std::string> parse(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            continue;
          }
          --i;  // the quote is seen again as a quote
        } else {
          arg.append(n, '\\');
          --i;
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      arg += c;
    }
    out.push_back(arg);
  }
  return out;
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
