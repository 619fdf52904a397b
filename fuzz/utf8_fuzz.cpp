// base::decodeUTF8 and base::appendUTF8: every character decoded encodes
// back to the same bytes, a rejected byte is consumed alone, and every code
// point encoded decodes back to itself.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s = fuzz::bytes(data, size);
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    long cp = base::decodeUTF8(s, i, &len);
    FUZZ_CHECK(len >= 1 && len <= 4 && i + len <= s.size());
    if (cp < 0) {
      FUZZ_CHECK(cp == -1 && len == 1);
    } else {
      FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
      std::string enc;
      base::appendUTF8(enc, cp);
      FUZZ_CHECK(enc == s.substr(i, len));  // shortest form only
    }
    i += len;
  }

  // Code points taken from the input four bytes at a time.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t raw;
    std::memcpy(&raw, data + i, 4);
    long cp = static_cast<long>(raw % 0x110000);
    std::string enc;
    base::appendUTF8(enc, cp);
    size_t len = 0;
    long back = base::decodeUTF8(enc, 0, &len);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      FUZZ_CHECK(back == -1);
    } else {
      FUZZ_CHECK(back == cp && len == enc.size());
    }
  }
  return 0;
}
