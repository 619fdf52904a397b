// The scheduled task behind a background tunnel.
#include "service/task.h"

#include "base/format.h"
#include "base/printable.h"
#include "base/utf8.h"
#include "base/version.h"
#include "platform/command_line.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "state/config.h"

namespace service {

namespace {

// The simple lower-case form of a character, as far as it matters for an
// id: beyond ASCII only U+0130 and the Kelvin sign lower-case into a-z, and
// every other such character is cleaned away whatever its lower case.
long lowerForID(long cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  if (cp == 0x0130) return 'i';
  if (cp == 0x212A) return 'k';
  return cp;
}

void appendUnit(std::string& out, unsigned unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

// UTF-16 code units, low byte first, behind the byte-order mark.
std::string utf16le(const std::string& text) {
  std::string out = "\xFF\xFE";
  out.reserve(2 + 2 * text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    long cp = base::decodeUTF8(text, i, &len);
    if (cp < 0) cp = base::kReplacementChar;
    i += len;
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

const char* const taskTemplate =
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

const char* const taskFolder = "\\quorvelane\\";

std::string serviceID(const std::string& host, const std::string& port, const std::string& name) {
  std::string raw = !name.empty() ? name : host == "127.0.0.1" ? port : host + "-" + port;
  std::string lower;
  for (size_t i = 0; i < raw.size();) {
    size_t len;
    long cp = base::decodeUTF8(raw, i, &len);
    base::appendUTF8(lower, lowerForID(cp < 0 ? base::kReplacementChar : cp));
    i += len;
  }
  // Each run of bytes other than a-z, 0-9 and "-" becomes one "-".
  std::string clean;
  bool inRun = false;
  for (char c : lower) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (keep || !inRun) clean += keep ? c : '-';
    inRun = !keep;
  }
  size_t first = clean.find_first_not_of('-');
  if (first == std::string::npos) return "qv-";
  size_t last = clean.find_last_not_of('-');
  return "qv-" + clean.substr(first, last - first + 1);
}

std::string shortID(const std::string& id) { return id.rfind("qv-", 0) == 0 ? id.substr(3) : id; }

base::Err typedIDSafe(const std::string& id) {
  for (size_t i = 0; i < id.size();) {
    size_t len;
    long cp = base::decodeUTF8(id, i, &len);
    if (cp == '/' || cp == '\\' || (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp < 0xA0))
      return base::fail(base::format("invalid service id %q: it holds %q. See: qv service list",
                                     {id, id.substr(i, len)}));
    i += len;
  }
  return std::nullopt;
}

std::string taskName(const std::string& id) { return taskFolder + id; }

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
  std::string logPath = windowsJoin(logDirectory, id + ".log");
  std::string cmdArgs = base::format("/d /c \"set QV_HOME=%s&& %s >> %s 2>&1\"",
                                     {homeDir, line, platform::winQuote(logPath)});
  std::string text =
      base::format(taskTemplate, {xmlEsc(id), base::version, shortID(id), xmlEsc(cmdArgs)});
  return utf16le(text);
}

base::Err cmdSafe(const std::string& what, const std::string& text) {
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
    if ((cp >= 0 && cp < 0x20 && cp != '\t') || base::isNoncharacter(cp))
      return base::fail(
          base::format("cannot install: %s %s holds \"%s\", which a task definition cannot carry",
                       {what, base::printable(text), base::runeEscape(cp)}));
    i += len;
  }
  return std::nullopt;
}

}  // namespace service
