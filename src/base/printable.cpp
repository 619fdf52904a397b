// Making text from outside safe to show, bare or quoted.
#include "base/printable.h"

#include <cstdio>

#include "base/utf8.h"

namespace base {

namespace {

// The lower bound keeps out the -1 that decodeUTF8 gives for a bad byte.
bool isC0OrDel(long cp) { return (cp >= 0 && cp < 0x20) || cp == 0x7F; }

bool isC1(long cp) { return cp >= 0x80 && cp < 0xA0; }

// Shown as itself inside %q's quotes: not a control, nor a character that
// is invisible or breaks the line.
bool printableRune(long cp) {
  if (isC0OrDel(cp) || isC1(cp)) return false;
  return cp != 0xAD && cp != 0x2028 && cp != 0x2029 && cp != 0xFEFF;
}

}  // namespace

std::string runeEscape(long cp) {
  // These two are tested here because shortEscape, shared with JSON text, has no form for them.
  if (cp == '\a') return "\\a";
  if (cp == '\v') return "\\v";
  if (const char* e = shortEscape(cp)) return e;
  char buf[16];
  if (cp < 0x80) {
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
  } else if (cp < 0x10000) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
  }
  return buf;
}

std::string printable(std::string_view text, Controls controls) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    long cp = decodeUTF8(text, i, &len);
    // A bad byte has length one, so decoding starts again at the very next byte and each bad byte
    // gets its own U+FFFD.
    if (cp < 0) {
      appendUTF8(out, kReplacementChar);
    } else if (controls == Controls::kSpace && isC0OrDel(cp)) {
      out += ' ';
    } else if (controls == Controls::kEscape && (isC0OrDel(cp) || isC1(cp))) {
      out += runeEscape(cp);
    } else {
      // C1 controls also come here under kSpace and are copied unchanged.
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    size_t len;
    long cp = decodeUTF8(s, i, &len);
    // The byte's value is kept as hex, where printable() would put U+FFFD. The cast stops a
    // negative char from being widened to eight digits.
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

}  // namespace base
