// json::quote and the Writer on any bytes: the literal parses back to the
// text with invalid UTF-8 replaced by U+FFFD, and never holds <, >, &,
// U+2028, U+2029 or a raw control character.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = fuzz::bytes(data, size);
  std::string quoted = json::quote(text);

  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  FUZZ_CHECK(quoted.find_first_of("<>&") == std::string::npos);
  FUZZ_CHECK(quoted.find("\u2028") == std::string::npos);
  FUZZ_CHECK(quoted.find("\u2029") == std::string::npos);
  for (char c : quoted) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
  FUZZ_CHECK(fuzz::validUTF8(quoted));

  base::Result<json::Value> back = json::parse(quoted);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(back->is_string());
  FUZZ_CHECK(back->get<std::string>() == fuzz::sanitized(text));

  // The same text as a key and a value of a written object.
  std::string obj = json::Writer(json::Writer::Layout::kIndented)
                        .beginObject()
                        .key(text)
                        .string(text)
                        .endObject()
                        .str();
  base::Result<json::Value> o = json::parse(obj);
  FUZZ_CHECK(o.ok());
  FUZZ_CHECK(o->size() == 1);
  FUZZ_CHECK(o->begin().key() == fuzz::sanitized(text));
  FUZZ_CHECK(o->begin().value() == fuzz::sanitized(text));
  return 0;
}
