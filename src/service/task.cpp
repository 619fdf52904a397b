// The scheduled task behind a background tunnel.
#include "service/task.h"

#include <cctype>

#include "base/format.h"
#include "base/printable.h"
#include "base/utf8.h"
#include "base/version.h"
#include "platform/command_line.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "service/id.h"
#include "state/config.h"

namespace service {

namespace {

// Builds the definition of a scheduled task and checks the texts that go into it. windowsTask
// quotes the program and its arguments into a cmd.exe line, escapes that line for XML, fills
// kTaskTemplate and encodes the result as UTF-16. The order matters, since the readers undo these
// layers from the outside in. windowsTask checks nothing itself, so its texts must have passed
// cmdSafe and taskSafe beforehand.
void appendUnit(std::string& out, unsigned unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

// UTF-16 code units, low byte first, behind the byte-order mark.
std::string utf16le(const std::string& text) {
  std::string out = "\xFF\xFE";
  // Enough for valid text: one UTF-8 byte becomes at most two bytes here, and a four-byte
  // character becomes four.
  out.reserve(2 + 2 * text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    long cp = base::decodeUTF8(text, i, &len);
    if (cp < 0) cp = base::kReplacementChar;
    i += len;
    // Characters above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00, written as the bytes 3D D8 00 DE.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendUnit(out, 0xD800 | static_cast<unsigned>(cp >> 10));
      appendUnit(out, 0xDC00 | static_cast<unsigned>(cp & 0x3FF));
    } else {
      appendUnit(out, static_cast<unsigned>(cp));
    }
  }
  return out;
}

// Joins two paths by Windows rules whatever system this is.
std::string windowsJoin(const std::string& a, const std::string& b) {
  return platform::cleanPath(a + "\\" + b, '\\');
}

// The four %s take the id, the version, the short id and the escaped cmd.exe arguments, in that
// order. The declared encoding has to match what utf16le writes. PT0S means no time limit, and
// IgnoreNew makes a second start do nothing while an instance runs.
const char* const kTaskTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
    "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
    "  <RegistrationInfo><Description>quorvelane tunnel %s (qv %s). Remove with: qv service "
    "uninstall %s</Description></RegistrationInfo>\n"
    "  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>\n"
    "  <Principals><Principal id=\"Author\"><LogonType>InteractiveToken</LogonType>"
    "<RunLevel>LeastPrivilege</RunLevel></Principal></Principals>\n"
    "  <Settings>\n"
    "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
    "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
    "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
    "    <StartWhenAvailable>true</StartWhenAvailable>\n"
    "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
    "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
    "    <RestartOnFailure><Interval>PT1M</Interval><Count>999</Count></RestartOnFailure>\n"
    "    <Hidden>true</Hidden>\n"
    "  </Settings>\n"
    "  <Actions Context=\"Author\"><Exec><Command>cmd.exe</Command><Arguments>%s</Arguments>"
    "</Exec></Actions>\n"
    "</Task>\n";

}  // namespace

// The closing backslash lets taskName simply append the id. The extern declaration in task.h gives
// this const external linkage.
const char* const kTaskFolder = "\\quorvelane\\";

std::string taskName(const std::string& id) { return kTaskFolder + id; }

std::string xmlEsc(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    long cp = base::decodeUTF8(text, i, &len);
    switch (cp) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case -1:
        base::appendUTF8(out, base::kReplacementChar);
        break;
      default:
        out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

// The caller supplies the outer quotes; it's comes back as it''s.
std::string psQuote(const std::string& text) {
  // PowerShell takes the typographic single quotes U+2018 to U+201B for
  // quotes as well; each is escaped by doubling it.
  static const char* const quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    base::decodeUTF8(text, i, &len);
    std::string ch = text.substr(i, len);
    out += ch;
    for (const char* q : quotes)
      if (ch == q) out += ch;
    i += len;
  }
  return out;
}

std::string windowsTask(const std::string& id, const std::string& exe,
                        const std::vector<std::string>& args, const std::string& homeDir,
                        const std::string& logDirectory, const std::string& frpcPath) {
  std::string line = platform::winQuote(exe);
  for (const std::string& a : args) line += " " + platform::winQuote(a);
  // Like QV_HOME: unquoted, with no blank before "&&".
  if (!frpcPath.empty()) line = "set QV_FRPC=" + frpcPath + "&& " + line;
  std::string logPath = windowsJoin(logDirectory, logFileName(id));
  // With a home of C:\h this begins /d /c "set QV_HOME=C:\h&& and the program follows. 2>&1 must
  // come after >> so that errors reach the log too.
  std::string cmdArgs = base::format("/d /c \"set QV_HOME=%s&& %s >> %s 2>&1\"",
                                     {homeDir, line, platform::winQuote(logPath)});
  // Escaping the finished line turns && into &amp;&amp; and >> into &gt;&gt;, which the XML reader
  // turns back before cmd.exe sees them.
  std::string text =
      base::format(kTaskTemplate, {xmlEsc(id), base::version, shortID(id), xmlEsc(cmdArgs)});
  return utf16le(text);
}

base::Err cmdSafe(const std::string& what, const std::string& text) {
  // Only the first such character is reported: for C:\a&b, at is 4 and the message names &. An
  // empty text passes.
  size_t at = text.find_first_of("&|<>^%\"");
  if (at == std::string::npos) return std::nullopt;
  return base::fail(
      base::format("cannot install: %s %s holds %q, which cmd.exe would act on in the task's "
                   "command line",
                   {what, text, std::string(1, text[at])}));
}

base::Err taskSafe(const std::string& what, const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t len;
    long cp = base::decodeUTF8(text, i, &len);
    // The test for cp >= 0 keeps a failed decode, which is negative, from counting as a control
    // character. Line breaks are refused, a tab is not.
    if ((cp >= 0 && cp < 0x20 && cp != '\t') || base::isNoncharacter(cp))
      return base::fail(
          base::format("cannot install: %s %s holds \"%s\", which a task definition cannot carry",
                       {what, base::printable(text), base::runeEscape(cp)}));
    i += len;
  }
  return std::nullopt;
}

base::Err taskPathSafe(const std::string& what, const std::string& path) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  // The size test comes first so that a short text such as C: is not read past its end. The cast
  // matters because isalpha is undefined for negative char values.
  bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
               path[1] == ':' && sep(path[2]);
  bool share = path.size() >= 2 && sep(path[0]) && sep(path[1]);
  if (drive || share) return std::nullopt;
  return base::fail(
      base::format("cannot install: %s %s is not an absolute path, which a scheduled task needs",
                   {what, base::printable(path)}));
}

}  // namespace service
