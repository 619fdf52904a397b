// UTF-8 decoding and encoding.
#include "base/utf8.h"

namespace base {

// `i` must lie inside `s`. The length is set to one first, so that every failing return lets the
// caller move on by a single byte.
long decodeUTF8(std::string_view s, size_t i, size_t* len) {
  *len = 1;
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c;
  size_t n;
  long cp, min;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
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
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800.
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
    // U+FFFD comes out through this branch as EF BF BD.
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

const char* shortEscape(long c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

bool isNoncharacter(long cp) {
  // The mask drops the plane and the lowest bit, so 0x1FFFF gives 0xFFFE. Without `cp >= 0`,
  // decodeUTF8's -1 would match as well.
  return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp >= 0 && (cp & 0xFFFE) == 0xFFFE);
}

}  // namespace base
