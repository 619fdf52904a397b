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

// CommandLineToArgvW's rules, case by case (command_line_win32_test.cpp
// holds the same lines against the system's own function).
TEST(SplitCommandLine, FollowsTheSystemRules) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"qv.exe", {"qv.exe"}},
      {"qv.exe version", {"qv.exe", "version"}},
      {"  qv.exe", {"", "qv.exe"}},  // the program's name ends at the first blank
      {"qv.exe \t a  b\t", {"qv.exe", "a", "b"}},
      // The program's name: up to the closing quote, backslashes literal.
      {"\"C:\\Program Files\\qv.exe\" a", {"C:\\Program Files\\qv.exe", "a"}},
      {"\"C:\\dir\\\\\" a", {"C:\\dir\\\\", "a"}},
      {"\"a b\"c d", {"a b", "c", "d"}},  // the next argument starts right after it
      {"\"unclosed name", {"unclosed name"}},
      {"C:\\x\\\"qv.exe a", {"C:\\x\\\"qv.exe", "a"}},
      // The other arguments.
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},  // backslashes before no quote are literal
      {"p a\\\"b", {"p", "a\"b"}},          // 2n+1: n and a literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2n: n, and the quote opens
      {"p \"a\\\\\\\" b\"", {"p", "a\\\" b"}},
      {"p \"trailing\\\\\"", {"p", "trailing\\"}},
      {"p end\\", {"p", "end\\"}},
      {"p \"a\"\"b\" c", {"p", "a\"b c"}},  // "" inside quotes: a quote, and the part closes
      {"p \"a\"\" b\"", {"p", "a\"", "b"}},
      {"p \"\"\"a\"", {"p", "\"a"}},
      {"p a\"\"b", {"p", "ab"}},  // outside quotes, "" is an empty quoted part
      {"p \"unclosed  arg", {"p", "unclosed  arg"}},
      {"p \xc3\xa9 \"\xc3\xbc x\"", {"p", "\xc3\xa9", "\xc3\xbc x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::splitCommandLine(c.line), c.args) << c.line;
}

TEST(SplitCommandLine, ReadsBackWhatCommandLineWrote) {
  std::vector<std::string> args = {"C:\\Program Files\\qv\\qv.exe",
                                   "",
                                   "a b",
                                   "\"",
                                   "\\",
                                   "\\\\\"",
                                   "x\\ y\\",
                                   "say \"\"hi\"\"",
                                   "tab\there"};
  // The program's name goes in plain quotes: it holds no quote and its
  // backslashes are read literally.
  std::string line = "\"" + args[0] + "\"";
  for (size_t i = 1; i < args.size(); ++i) line += " " + platform::quoteArg(args[i]);
  EXPECT_EQ(platform::splitCommandLine(line), args);
}
