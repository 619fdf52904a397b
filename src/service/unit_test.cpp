/*
 * Checks the text of the systemd unit, the quoting rules behind it, the checks that refuse unfit
 * values, and the directory the unit goes to. Two tests compare a whole unit with a golden
 * template filled in by goldenUnit, and another looks for single lines to show that one awkward
 * string is written differently in each place. The refusals are compared word for word, as the
 * user sees them. The directory test works by changing this process's environment.
 */
#include "service/unit.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "base/version.h"
#include "platform/fs.h"

namespace service {

TEST(UnitQuote, Table) {
  struct Case {
    std::string text, word, arg;
  };
  // `word` is what unitQuote gives and `arg` what execArgQuote gives. They differ only in the row
  // with "$", which is the whole difference between the two functions.
  std::vector<Case> cases = {
      {"http", "\"http\"", "\"http\""},
      {"", "\"\"", "\"\""},
      {"/my tools/qv", "\"/my tools/qv\"", "\"/my tools/qv\""},
      {"a\"b", "\"a\\\"b\"", "\"a\\\"b\""},
      {"a\\b\\", "\"a\\\\b\\\\\"", "\"a\\\\b\\\\\""},
      {"100%h", "\"100%%h\"", "\"100%%h\""},
      {"$HOME ${X}", "\"$HOME ${X}\"", "\"$$HOME $${X}\""},
      {";", "\";\"", "\";\""},
      {"it's caf\u00e9 \U0001F600", "\"it's caf\u00e9 \U0001F600\"",
       "\"it's caf\u00e9 \U0001F600\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unitQuote(c.text), c.word) << c.text;
    EXPECT_EQ(execArgQuote(c.text), c.arg) << c.text;
  }
  // A pair that is already "%%" is doubled again to "%%%%", so the function must be applied just
  // once to a text. Quotes, "$" and backslashes are left alone.
  EXPECT_EQ(specifierEsc("a%b%%c$\"\\"), "a%%b%%%%c$\"\\");
}

// The unit template shared with the end-to-end tests, filled in.
std::string goldenUnit(const std::string& id, const std::string& execStart,
                       const std::string& environment, const std::string& log) {
  base::Result<std::string> text =
      platform::readFile(std::string(QV_GOLDEN_DIR) + "/systemd_unit.service");
  EXPECT_TRUE(text.ok());
  std::string out = text.ok() ? *text : "";
  auto fill = [&out](const std::string& key, const std::string& value) {
    // Replaces every occurrence, since the unit holds the id and the log path twice. The search
    // goes on behind the inserted value, so a value that contains its own key cannot loop forever.
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
      out.replace(at, key.size(), value);
  };
  fill("@ID@", id);
  fill("@VERSION@", base::version);
  // Cuts off "qv-" by hand, giving "3000" for "qv-3000", so the expected text does not depend on
  // shortID. The id must have at least three characters, or substr throws.
  fill("@SHORT_ID@", id.substr(3));
  fill("@EXEC_START@", execStart);
  fill("@ENVIRONMENT@", environment);
  fill("@LOG@", log);
  return out;
}

TEST(SystemdUnit, WorkedExample) {
  std::string text = systemdUnit("qv-3000", "/opt/my tools/qv", {"http", "127.0.0.1:3000"},
                                 "/home/zoe/.quorvelane", "/home/zoe/.quorvelane/logs/qv-3000.log");
  EXPECT_EQ(text, goldenUnit("qv-3000", "\"/opt/my tools/qv\" \"http\" \"127.0.0.1:3000\"",
                             "\"QV_HOME=/home/zoe/.quorvelane\"",
                             "/home/zoe/.quorvelane/logs/qv-3000.log"));
  // These two hold even if the template and the code are changed together: the unit does not
  // mention network-online and has no carriage returns.
  EXPECT_EQ(text.find("network-online"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(SystemdUnit, FrpcFromTheEnvironmentOnALineOfItsOwn) {
  // The frpc path has a blank, %, quotes and $ at once. As an environment value it gets its %
  // doubled and its quotes escaped, while $ stays single.
  std::string text =
      systemdUnit("qv-3000", "/opt/qv", {"http", "127.0.0.1:3000"}, "/home/zoe/.quorvelane",
                  "/home/zoe/.quorvelane/logs/qv-3000.log", "/opt/frp 100%/\"fr$pc\"");
  EXPECT_EQ(text, goldenUnit("qv-3000", "\"/opt/qv\" \"http\" \"127.0.0.1:3000\"",
                             "\"QV_HOME=/home/zoe/.quorvelane\"\n"
                             "Environment=\"QV_FRPC=/opt/frp 100%%/\\\"fr$pc\\\"\"",
                             "/home/zoe/.quorvelane/logs/qv-3000.log"));
}

TEST(SystemdUnit, EachPlaceQuotedByItsOwnRules) {
  std::string home = "/h o%m$e\"\\";
  std::string text = systemdUnit("qv-myapp", "/q%b/qv", {"http", "h:1", "--name", "a$b%c\"d"}, home,
                                 home + "/logs/qv-myapp.log");
  // Arguments double $ and %; the program and the environment double % only;
  // log paths are taken as they stand apart from %.
  EXPECT_NE(text.find("\nExecStart=\"/q%%b/qv\" \"http\" \"h:1\" \"--name\" \"a$$b%%c\\\"d\"\n"),
            std::string::npos)
      << text;
  // In the environment the quote and the backslash are escaped; in the log lines below they stand
  // bare. The line breaks at both ends of each searched text make sure that the whole line
  // matches.
  EXPECT_NE(text.find("\nEnvironment=\"QV_HOME=/h o%%m$e\\\"\\\\\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nStandardOutput=append:/h o%%m$e\"\\/logs/qv-myapp.log\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nStandardError=append:/h o%%m$e\"\\/logs/qv-myapp.log\n"),
            std::string::npos)
      << text;
}

TEST(UnitSafe, RefusesWhatAUnitCannotCarry) {
  // The last entry holds neighbours of noncharacters: U+FDCF and U+FDF0 lie just outside the range
  // U+FDD0 to U+FDEF, and U+1FFFD just before U+1FFFE. U+FFFD written out properly is accepted,
  // unlike a broken byte that is merely shown as one.
  for (const char* ok : {"/home/Zo\u00eb/my tun", "a&b|c<d>e^f", "100%", "$x", "q\"\\'",
                         "\uFDCF\uFDF0\uFFFD\U0001FFFD"})
    EXPECT_TRUE(unitSafe("the name", ok).ok()) << ok;
  struct Case {
    std::string text, textShown, shown;
  };
  // `textShown` is the text as the message prints it and `shown` the refused character. They can
  // differ: the byte 0xFF appears as U+FFFD in the text but as "\xff" in the quotes.
  std::vector<Case> bad = {
      {"a\nb", "a\\nb", "\\n"},
      {"a\rb", "a\\rb", "\\r"},
      {std::string("a\0b", 3), "a\\x00b", "\\x00"},
      {"a\tb", "a\\tb", "\\t"},
      {"a\x7f", "a\\x7f", "\\x7f"},
      {"a\xff", "a\uFFFD", "\\xff"},
      // Noncharacters: systemd refuses the whole unit as not UTF-8 clean.
      {"a\uFDD0", "a\uFDD0", "\\ufdd0"},
      {"a\uFDEF", "a\uFDEF", "\\ufdef"},
      {"a\xef\xbf\xbe", "a\xef\xbf\xbe", "\\ufffe"},
      {"a\xf4\x8f\xbf\xbf", "a\xf4\x8f\xbf\xbf", "\\U0010ffff"},
      {"a\xf0\x9f\xbf\xbe", "a\xf0\x9f\xbf\xbe", "\\U0001fffe"},
  };
  for (const Case& c : bad) {
    base::Err err = unitSafe("the name", c.text);
    // Stops here when there is no error, since the next line reads its message.
    ASSERT_TRUE(err.failed()) << c.shown;
    EXPECT_EQ(err->msg, "cannot install: the name " + c.textShown + " holds \"" + c.shown +
                            "\", which a systemd unit cannot carry");
  }
}

TEST(UnitProgramSafe, AbsoluteAndNoQuotesBackslashesOrDollars) {
  EXPECT_TRUE(unitProgramSafe("the path of qv", "/opt/my tools%/q&v").ok());
  // A home with a quote, a backslash and a $ passes, because it is written as a quoted environment
  // value; the same characters in the program's path are refused below.
  EXPECT_TRUE(unitPathSafe("the home directory", "/h\"o\\m$e").ok());
  EXPECT_EQ(unitPathSafe("the home directory", "rel/home")->msg,
            "cannot install: the home directory rel/home is not an absolute path, which a "
            "systemd unit needs");
  EXPECT_TRUE(unitProgramSafe("the path of qv", "qv").failed());
  for (const char* bad : {"/a\"b/qv", "/a'b/qv", "/a\\b/qv", "/a$b/qv"})
    EXPECT_TRUE(unitProgramSafe("the path of qv", bad).failed()) << bad;
  EXPECT_EQ(unitProgramSafe("the path of qv", "/a$b/qv")->msg,
            "cannot install: the path of qv /a$b/qv holds \"$\", which systemd does not take in "
            "the path of the program a unit runs");
}

TEST(UnitDir, ConfigHomeOrDotConfig) {
  const char* home = getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv gave.
  std::string oldHome = home ? home : "";
  setenv("HOME", "/home/zoe", 1);
  // The slash at the end must not show up twice in the joined path.
  setenv("XDG_CONFIG_HOME", "/cfg/x/", 1);
  EXPECT_EQ(*unitDir(), "/cfg/x/systemd/user");
  // Set but empty has to act like unset, so both are tried and give the same directory.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(*unitDir(), "/home/zoe/.config/systemd/user");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(*unitDir(), "/home/zoe/.config/systemd/user");
  EXPECT_EQ(unitName("qv-3000"), "qv-3000.service");
  if (home) setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace service
