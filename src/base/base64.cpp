// Base64 encoding and decoding.
#include "base/base64.h"

namespace base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' too, so the decoder has to deal with padding before it calls this.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Where char is signed, a byte from 0x80 up would sign-extend without the cast and push the
    // index past the alphabet.
    unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                 unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 unsigned(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t left = bytes.size() - i;
  if (left > 0) {
    // One or two bytes remain, the missing ones counting as zero: "M" (0x4D) gives v = 0x4D0000,
    // sextets 19 and 16, so "TQ==".
    unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // Empty text passes and decodes to an empty string, not to nothing.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int s[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + static_cast<size_t>(k)];
      bool last = i + 4 == text.size();
      // Padding counts only in the last group, as its fourth character or its last two; any other
      // '=' reaches sextet and fails.
      if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        s[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;
      s[k] = sextet(c);
      if (s[k] < 0) return std::nullopt;
    }
    unsigned v = unsigned(s[0]) << 18 | unsigned(s[1]) << 12 | unsigned(s[2]) << 6 | unsigned(s[3]);
    out += char(v >> 16);
    // Each '=' drops one byte: "TWE=" gives v = 0x4D6100 and, with pad 1, "Ma".
    if (pad < 2) out += char((v >> 8) & 255);
    if (pad < 1) out += char(v & 255);
  }
  return out;
}

}  // namespace base
