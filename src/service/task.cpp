// The scheduled task behind a background tunnel.
#include "service/task.h"

#include "cli/format.h"
#include "cli/messages.h"
#include "cli/version.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "state/config.h"

namespace {

constexpr long kReplacement = 0xFFFD;

// Decodes the character at s[i]: its code point and byte length, or -1 and
// a length of one for a byte that does not begin a valid UTF-8 sequence
// (overlong forms, surrogates and values beyond U+10FFFF included).
long decodeUTF8(const std::string& s, size_t i, size_t* len) {
  *len = 1;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c;
  size_t n;
  long cp, min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + n > s.size()) return -1;
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *len = n;
  return cp;
}

void appendUTF8(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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
    long cp = decodeUTF8(text, i, &len);
    if (cp < 0) cp = kReplacement;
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

const std::regex& idCleanPattern() {
  static const std::regex pattern("[^a-z0-9-]+");
  return pattern;
}

std::string serviceID(const std::string& host, const std::string& port, const std::string& name) {
  std::string raw = !name.empty() ? name : host == "127.0.0.1" ? port : host + "-" + port;
  std::string lower;
  for (size_t i = 0; i < raw.size();) {
    size_t len;
    long cp = decodeUTF8(raw, i, &len);
    appendUTF8(lower, lowerForID(cp < 0 ? kReplacement : cp));
    i += len;
  }
  std::string clean = std::regex_replace(lower, idCleanPattern(), "-");
  size_t first = clean.find_first_not_of('-');
  if (first == std::string::npos) return "qv-";
  size_t last = clean.find_last_not_of('-');
  return "qv-" + clean.substr(first, last - first + 1);
}

std::string shortID(const std::string& id) { return id.rfind("qv-", 0) == 0 ? id.substr(3) : id; }

std::string taskName(const std::string& id) { return taskFolder + id; }

std::string selfPath() {
  Result<std::string> path = platform::executablePath();
  if (!path.ok()) die("cannot find the qv binary: %v", path.error());
  return *path;
}

std::string logDir() { return platform::joinPath(home(), "logs"); }

std::string xmlEsc(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    long cp = decodeUTF8(text, i, &len);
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
        appendUTF8(out, kReplacement);
        break;
      default:
        out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

std::string winQuote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string psQuote(const std::string& text) {
  // PowerShell takes the typographic single quotes U+2018 to U+201B for
  // quotes as well; each is escaped by doubling it.
  static const char* const quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    decodeUTF8(text, i, &len);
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
                        const std::string& logDirectory) {
  std::string line = winQuote(exe);
  for (const std::string& a : args) line += " " + winQuote(a);
  std::string logPath = windowsJoin(logDirectory, id + ".log");
  std::string cmdArgs =
      format("/d /c \"set QV_HOME=%s&& %s >> %s 2>&1\"", {homeDir, line, winQuote(logPath)});
  std::string text = format(taskTemplate, {xmlEsc(id), version, shortID(id), xmlEsc(cmdArgs)});
  return utf16le(text);
}

Err cmdSafe(const std::string& what, const std::string& text) {
  size_t at = text.find_first_of("&|<>^%\"");
  if (at == std::string::npos) return std::nullopt;
  return fail(
      format("cannot install: %s %s holds %q, which cmd.exe would act on in the task's "
             "command line",
             {what, text, std::string(1, text[at])}));
}
