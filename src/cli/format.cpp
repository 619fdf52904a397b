// Message formatting for die, logf and the printed lines.
#include "cli/format.h"

#include <cstdio>

namespace {

// Decodes one UTF-8 sequence at s[i]; gives the code point and its length,
// or -1 and length 1 for a byte that starts no valid sequence.
long decodeRune(std::string_view s, size_t i, size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  *len = 1;
  // One byte is the whole sequence here, so the length of 1 set above already fits.
  if (c < 0x80) return c;
  int n;
  long cp;
  long min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    // min is the smallest code point that needs this many bytes, which lets the last check refuse
    // overlong forms: C0 80 decodes to 0, below the 0x80 of its two-byte form.
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // A sequence cut off by the end of the text is refused before any byte past the end is read.
  if (i + static_cast<size_t>(n) > s.size()) return -1;
  for (int k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((cc & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six low bits: C3 A9 starts as 3, then 3 * 64 + 0x29 gives 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *len = static_cast<size_t>(n);
  // The length grows past 1 only here, after every check, so each failure leaves the caller
  // stepping one byte.
  return cp;
}

// False for the C0 and C1 controls, DEL, the soft hyphen, the line and paragraph separators and
// the byte order mark, which would be invisible or break a line.
bool printableRune(long cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  return true;
}

}  // namespace

Arg::Arg(std::chrono::nanoseconds d) : text_(durationText(d)) {}

// Fractions of a second are cut, not rounded, and hours do not roll over into days: 3725 s gives
// "1h2m5s", 90000 s gives "25h0m0s".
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
    long cp = decodeRune(s, i, &len);
    if (cp < 0) {
      // The raw byte is shown, since there is no code point; decoding resumes at the very next
      // byte.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (printableRune(cp)) {
      out.append(s.substr(i, len));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          // The width tells the forms apart: two digits below 0x80, four up to 0xFFFF, eight
          // above.
          if (cp < 0x80) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
          } else if (cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
          }
          out += buf;
      }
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
    // A "%" that ends the format has no verb and is copied as it stands.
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
      // The std::string comes first because adding a char to a literal would move a pointer.
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    // The argument is used up even when the verb turns out to be unknown.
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
