/*
 * Pins down the Windows scheduled-task code: the escaping helpers, the bytes that windowsTask
 * builds, and the checks that refuse names and paths before an install. The tests of whole
 * definitions turn the UTF-16LE bytes back into text with decode16 and compare them with a golden
 * template that goldenTask fills in. Other tests look only for a fragment, either in the decoded
 * text or in the raw bytes. The checks are tried on accepted and on refused inputs, with the
 * wording of the errors compared in full.
 */
#include "service/task.h"

#include <gtest/gtest.h>

#include "base/version.h"
#include "platform/fs.h"
#include "service/id.h"

namespace service {

TEST(TaskName, InTheFolder) { EXPECT_EQ(taskName("qv-3000"), "\\quorvelane\\qv-3000"); }

TEST(XmlEsc, Cases) {
  // Only markup characters are replaced. The apostrophe and even U+0001 pass through, so keeping
  // control characters such as U+0004 out of a definition is left to taskSafe.
  EXPECT_EQ(xmlEsc("a\"b&c<d>e"), "a&quot;b&amp;c&lt;d&gt;e");
  EXPECT_EQ(xmlEsc("it's \x01 \u00e9 \U0001F600"), "it's \x01 \u00e9 \U0001F600");
  // The literal is split because "\xffb" would be read as one longer hex escape. The stray 0xFF
  // and the lead byte 0xC3 cut off by the end each become one U+FFFD.
  EXPECT_EQ(xmlEsc("a\xff"
                   "b\xc3"),
            "a\uFFFDb\uFFFD");
  EXPECT_EQ(xmlEsc("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate is no character
}

TEST(PsQuote, DoublesSingleQuotes) {
  EXPECT_EQ(psQuote("C:\\logs\\qv-1.log"), "C:\\logs\\qv-1.log");
  EXPECT_EQ(psQuote("C:\\it's\\x"), "C:\\it''s\\x");
  // PowerShell also takes the curly quote U+2019 as a single quote, so it has to be doubled like
  // the plain one.
  EXPECT_EQ(psQuote("a\u2019b"), "a\u2019\u2019b");
}

// The bytes as UTF-16LE text back to UTF-8, for readable comparisons.
static std::string decode16(const std::string& bytes) {
  std::string out;
  // Starts at 2 to skip the byte order mark. An odd byte at the end would be dropped here, so
  // tests that care about the length check bytes.size() themselves.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // The casts keep bytes from 0x80 up from being sign-extended: 3D D8 must give 0xD83D, which is
    // 55357.
    unsigned u = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                            << 8;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      // A unit beyond ASCII is shown as its decimal number, with surrogates not joined: U+1F600
      // comes out as {55357}{56832}.
      out += "{" + std::to_string(u) + "}";
    }
  }
  return out;
}

// The definition template shared with the end-to-end tests, filled in.
std::string goldenTask(const std::string& id, const std::string& arguments) {
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this function returns a
  // string. When the file cannot be read, the text stays empty and the comparison fails too.
  base::Result<std::string> text =
      platform::readFile(std::string(QV_GOLDEN_DIR) + "/task_definition.xml");
  EXPECT_TRUE(text.ok());
  std::string out = text.ok() ? *text : "";
  // Replaces the first occurrence only, and does nothing when the key is absent.
  auto fill = [&out](const std::string& key, const std::string& value) {
    size_t at = out.find(key);
    if (at != std::string::npos) out.replace(at, key.size(), value);
  };
  fill("@ID@", id);
  fill("@VERSION@", base::version);
  fill("@SHORT_ID@", shortID(id));
  fill("@ARGUMENTS@", arguments);
  return out;
}

TEST(WindowsTask, WorkedExample) {
  std::string bytes = windowsTask("qv-3000", "D:\\My Tools\\qv.exe", {"http", "127.0.0.1:3000"},
                                  "D:\\tun", "D:\\tun\\logs");
  // The outer quotes enclose the whole command for cmd /c, so the program's path can have quotes
  // of its own inside them. No blank stands before "&&", because set would take it into the value
  // of QV_HOME.
  std::string want =
      goldenTask("qv-3000",
                 "/d /c &quot;set QV_HOME=D:\\tun&amp;&amp; &quot;D:\\My Tools\\qv.exe&quot; http "
                 "127.0.0.1:3000 &gt;&gt; D:\\tun\\logs\\qv-3000.log 2&gt;&amp;1&quot;");
  EXPECT_EQ(decode16(bytes), want);
  ASSERT_GE(bytes.size(), 6u);
  // The mark FF FE, then "<?" with the low byte first. The length is given because the literal
  // holds NULs.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE\x3C\x00\x3F\x00", 6));
  // One UTF-16 code unit for each character of the (ASCII) text behind the mark.
  EXPECT_EQ(bytes.size(), 2 + 2 * want.size());
}

TEST(WindowsTask, FrpcFromTheEnvironmentSetLikeTheHome) {
  std::string bytes = windowsTask("qv-3000", "D:\\My Tools\\qv.exe", {"http", "127.0.0.1:3000"},
                                  "D:\\tun", "D:\\tun\\logs", "C:\\frp (x)\\frpc.exe");
  EXPECT_EQ(decode16(bytes),
            goldenTask("qv-3000",
                       "/d /c &quot;set QV_HOME=D:\\tun&amp;&amp; set QV_FRPC=C:\\frp "
                       "(x)\\frpc.exe&amp;&amp; &quot;D:\\My Tools\\qv.exe&quot; http "
                       "127.0.0.1:3000 &gt;&gt; D:\\tun\\logs\\qv-3000.log 2&gt;&amp;1&quot;"));
}

TEST(WindowsTask, HomeWrittenAsGivenLogPathJoinedByWindowsRules) {
  // QV_HOME keeps its forward slashes and the one at its end, while the log path is rewritten with
  // backslashes. The log path is quoted for its blank; C:\qv.exe has none and stays bare.
  std::string text = decode16(
      windowsTask("qv-a", "C:\\qv.exe", {"http", "127.0.0.1:1"}, "D:/my tun/", "D:/my tun/logs"));
  EXPECT_NE(text.find("set QV_HOME=D:/my tun/&amp;&amp; C:\\qv.exe http 127.0.0.1:1 &gt;&gt; "
                      "&quot;D:\\my tun\\logs\\qv-a.log&quot; 2&gt;"),
            std::string::npos)
      << text;
}

TEST(WindowsTask, SurrogatePairs) {
  std::string bytes =
      windowsTask("qv-x", "C:\\qv.exe", {"http", "127.0.0.1:1", "--name", "\U0001F600"}, "C:\\h",
                  "C:\\h\\logs");
  // U+1F600 is the pair D83D DE00, stored low byte first.
  EXPECT_NE(bytes.find(std::string("\x3D\xD8\x00\xDE", 4)), std::string::npos);
  EXPECT_EQ(bytes.size() % 2, 0u);
  // "</Task>" and a line feed are 8 units, hence 16 bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 16), std::string("<\0/\0T\0a\0s\0k\0>\0\n\0", 16));
  EXPECT_EQ(bytes.find(std::string("\r\0", 2)), std::string::npos);
}

TEST(CmdSafe, RefusesWhatCmdActsOn) {
  for (const char* ok : {"D:\\My Tools\\qv.exe", "127.0.0.1:3000", "my-app", "C:\\Users\\Zoë (x)"})
    EXPECT_TRUE(cmdSafe("the name", ok).ok()) << ok;
  for (const char* bad : {"a&calc", "a|b", "a<b", "a>b", "a^b", "%PATH%", "a\"b"})
    EXPECT_TRUE(cmdSafe("the name", bad).failed()) << bad;
  EXPECT_EQ(cmdSafe("the host", "x&y")->msg,
            "cannot install: the host x&y holds \"&\", which cmd.exe would act on in the task's "
            "command line");
}

TEST(TaskSafe, RefusesWhatXmlCannotCarry) {
  // A tab, DEL, U+0085 and even a byte that is not UTF-8 are accepted here, unlike in unitSafe;
  // xmlEsc turns the last into U+FFFD.
  for (const char* ok : {"D:\\My Tools\\qv.exe", "C:\\Users\\Zo\xc3\xab", "a\tb", "a\x7f\xc2\x85",
                         "\xef\xbf\xbd", "bad\xff", ""})
    EXPECT_TRUE(taskSafe("the name", ok).ok()) << ok;
  struct Case {
    std::string text, msg;
  };
  // Control characters are escaped both in the shown text and in the quoted character.
  // Noncharacters stay raw in the text, and only the quoted form tells which one it is. The NUL
  // case needs its length, or the string would end at "a".
  std::vector<Case> cases = {
      {"C:\\Users\\a\x04", "the home directory C:\\Users\\a\\x04 holds \"\\x04\""},
      {"a\rb", "the home directory a\\rb holds \"\\r\""},
      {"a\nb", "the home directory a\\nb holds \"\\n\""},
      {std::string("a\0b", 3), "the home directory a\\x00b holds \"\\x00\""},
      {"\x1b[2Jx", "the home directory \\x1b[2Jx holds \"\\x1b\""},
      {"a\xef\xbf\xbe", "the home directory a\xef\xbf\xbe holds \"\\ufffe\""},
      {"a\xef\xbf\xbf", "the home directory a\xef\xbf\xbf holds \"\\uffff\""},
      {"a\uFDD0", "the home directory a\uFDD0 holds \"\\ufdd0\""},
      {"a\xf3\xbf\xbf\xbe", "the home directory a\xf3\xbf\xbf\xbe holds \"\\U000ffffe\""},
  };
  for (const Case& c : cases) {
    base::Err err = taskSafe("the home directory", c.text);
    ASSERT_TRUE(err.failed()) << c.text;
    EXPECT_EQ(err->msg, "cannot install: " + c.msg + ", which a task definition cannot carry");
  }
}

TEST(TaskPathSafe, RefusesPathsThatDependOnWhereTheTaskStarts) {
  for (const char* ok : {"C:\\Users\\ada\\.quorvelane", "d:/qv", "\\\\server\\share\\qv", "Z:\\"})
    EXPECT_TRUE(taskPathSafe("the home directory", ok).ok()) << ok;
  // "\qv" still depends on the current drive and "C:qv" on the current directory of drive C, so
  // neither counts as absolute.
  for (const char* bad : {"qvhome", ".\\qv", "\\qv", "C:qv", "C:", ""})
    EXPECT_TRUE(taskPathSafe("the home directory", bad).failed()) << bad;
  EXPECT_EQ(taskPathSafe("the home directory", "qvhome")->msg,
            "cannot install: the home directory qvhome is not an absolute path, which a scheduled "
            "task needs");
}

}  // namespace service
