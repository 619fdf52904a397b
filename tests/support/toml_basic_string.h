// A small reader of TOML basic strings ("...", TOML 1.0): escapes \b \t \n
// \f \r \" \\ \uXXXX \UXXXXXXXX; control characters other than tab, DEL,
// invalid UTF-8 and escapes of surrogates or values past U+10FFFF refused.
#pragma once

#include <optional>
#include <string>

#include "base/utf8.h"

namespace testing_support {

// The string value of the basic string that starts at text[at]; `end` is
// set past its closing quote.
inline std::optional<std::string> readTOMLBasicString(const std::string& text, size_t at,
                                                      size_t* end) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  size_t i = at + 1;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      *end = i + 1;
      return out;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
    if (c == '\\') {
      if (i + 1 >= text.size()) return std::nullopt;
      char e = text[i + 1];
      i += 2;
      switch (e) {
        case 'b':
          out += '\b';
          continue;
        case 't':
          out += '\t';
          continue;
        case 'n':
          out += '\n';
          continue;
        case 'f':
          out += '\f';
          continue;
        case 'r':
          out += '\r';
          continue;
        case '"':
          out += '"';
          continue;
        case '\\':
          out += '\\';
          continue;
        case 'u':
        case 'U': {
          size_t digits = e == 'u' ? 4 : 8;
          if (text.size() - i < digits) return std::nullopt;
          long cp = 0;
          for (size_t k = 0; k < digits; ++k) {
            char h = text[i + k];
            int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (d < 0) return std::nullopt;
            cp = cp * 16 + d;
          }
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
          base::appendUTF8(out, cp);
          i += digits;
          continue;
        }
        default:
          return std::nullopt;
      }
    }
    size_t len;
    if (base::decodeUTF8(text, i, &len) < 0) return std::nullopt;
    out.append(text, i, len);
    i += len;
  }
  return std::nullopt;  // no closing quote
}

}  // namespace testing_support
