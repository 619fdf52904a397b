// Helpers shared by the fuzz targets: invariant checks that abort (so that
// libFuzzer saves the input), and cutting the input into text fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace fuzz {

[[noreturn]] inline void failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::fuzz::failed(#cond, __FILE__, __LINE__))

inline std::string bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at each NUL byte: "a\0b" gives {"a", "b"}, "" gives {""}.
inline std::vector<std::string> fields(const std::string& in) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t zero = in.find('\0', at);
    if (zero == std::string::npos) {
      out.push_back(in.substr(at));
      return out;
    }
    out.push_back(in.substr(at, zero - at));
    at = zero + 1;
  }
}

// The field at i, or "" past the end.
inline std::string field(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? f[i] : std::string();
}

// The text with every byte that does not begin a valid UTF-8 sequence
// replaced by U+FFFD: what the program's escapes promise to keep.
inline std::string sanitized(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    long cp = base::decodeUTF8(s, i, &len);
    if (cp < 0) {
      base::appendUTF8(out, base::kReplacementChar);
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

inline bool validUTF8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    if (base::decodeUTF8(s, i, &len) < 0) return false;
    i += len;
  }
  return true;
}

}  // namespace fuzz
