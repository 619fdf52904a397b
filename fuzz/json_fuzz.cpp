// The JSON reader and writer on outside bytes: json::parse, the records read
// through json::decode (the service's replies, anonymous.json, config.json),
// and json::encode read back by json::parse.
#include <cmath>
#include <cstdint>
#include <string>

#include "api/records.h"
#include "fuzz_support.h"
#include "json/json.h"
#include "state/config.h"

namespace {

// The same value with numbers of the same kind: integers stay integers,
// doubles stay doubles, and a zero keeps its sign.
bool sameKinds(const json::Value& a, const json::Value& b) {
  if (a.is_number_integer() && b.is_number_integer()) return true;  // signed or not
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>());
  if (!a.is_structured()) return true;
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (!sameKinds(*i, *j)) return false;
  return true;
}

template <typename Record>
Record decodeRecord(const std::string& text) {
  Record r;
  // What a malformed text leaves in the record is what the program sees too.
  (void)json::decode(text, [&](json::Fields& f) { api::readRecord(f, r); });
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = fuzz::bytes(data, size);

  base::Result<json::Value> v = json::parse(text);
  if (v.ok()) {
    // What the writer makes of a value reads back as the same value, and
    // writing that again gives the same text.
    std::string once = json::encode(*v);
    base::Result<json::Value> back = json::parse(once);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(*back == *v);
    FUZZ_CHECK(sameKinds(*back, *v));
    FUZZ_CHECK(json::encode(*back) == once);
    FUZZ_CHECK(json::Writer(json::Writer::Layout::kIndented).value(*v).str().size() >= once.size());
  }

  api::Me me = decodeRecord<api::Me>(text);
  for (const auto& [key, value] : me.limits) FUZZ_CHECK(!value.is_number_integer());
  (void)decodeRecord<api::NameResp>(text);

  // anonymous.json: what is written reads back field for field.
  api::AnonKey key = decodeRecord<api::AnonKey>(text);
  api::AnonKey again = decodeRecord<api::AnonKey>(api::encodeAnonKey(key));
  FUZZ_CHECK(again.apiKey == key.apiKey);
  FUZZ_CHECK(again.claimURL == key.claimURL);
  FUZZ_CHECK(again.expiresAt == key.expiresAt);
  FUZZ_CHECK(again.baseURL == key.baseURL);

  // config.json: the same.
  state::Config c;
  state::decodeConfig(text, c);
  state::Config c2;
  state::decodeConfig(state::encodeConfig(c), c2);
  FUZZ_CHECK(state::encodeConfig(c2) == state::encodeConfig(c));
  return 0;
}
