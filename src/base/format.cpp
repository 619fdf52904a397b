// Message formatting for die, logf and the printed lines.
#include "base/format.h"

#include <cstdio>

#include "base/printable.h"
#include "base/utf8.h"

namespace base {

namespace {

bool printableRune(long cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  return true;
}

}  // namespace

Arg::Arg(std::chrono::nanoseconds d) : text_(durationText(d)) {}

std::string durationText(std::chrono::nanoseconds d) {
  long long secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (secs < 60) return std::to_string(secs) + "s";
  long long mins = secs / 60;
  secs %= 60;
  if (mins < 60) return std::to_string(mins) + "m" + std::to_string(secs) + "s";
  return std::to_string(mins / 60) + "h" + std::to_string(mins % 60) + "m" + std::to_string(secs) +
         "s";
}

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    size_t len;
    long cp = decodeUTF8(s, i, &len);
    if (cp < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (printableRune(cp)) {
      out.append(s.substr(i, len));
    } else {
      out += runeEscape(cp);
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string format(std::string_view fmt, std::initializer_list<Arg> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%' || i + 1 == fmt.size()) {
      out += c;
      continue;
    }
    char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const Arg& a = *next++;
    switch (verb) {
      case 's':
      case 'v':
        out += a.text();
        break;
      case 'd':
        out += a.isInt() ? a.text() : "%!d(string=" + a.text() + ")";
        break;
      case 'q':
        out += quoteText(a.text());
        break;
      default:
        out += std::string("%!") + verb + "(" + a.text() + ")";
    }
  }
  return out;
}

}  // namespace base
