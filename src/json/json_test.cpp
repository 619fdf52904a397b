/*
 * Checks the JSON code in both directions: quoting and layout on the way out, number kinds and the
 * nesting limit on the way in. Tables of cases compare exact text, and the number rows go through
 * parse and encode twice to show that the first output is stable. The last test goes through
 * decode and a Fields reader.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(JSON, QuoteEscapes) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"<a>&", "\"\\u003ca\\u003e\\u0026\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"a\xffz", "\"a\\ufffdz\""},
      {"\xc3", "\"\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate half
  };
  for (const Case& c : cases) EXPECT_EQ(json::quote(c.in), c.out) << c.in;
}

TEST(JSON, WriterCompactAndIndented) {
  json::Writer c;
  c.beginObject().key("a").string("x").key("n").integer(-5).key("b").boolean(true);
  // The first endObject closes the empty "o" and the second the outer object; "o" stays {}.
  c.key("o").beginObject().endObject().endObject();
  EXPECT_EQ(c.str(), "{\"a\":\"x\",\"n\":-5,\"b\":true,\"o\":{}}");

  json::Writer i(json::Writer::Layout::kIndented);
  i.beginObject().key("a").string("x").key("m").beginObject().key("k").string("v").endObject();
  i.endObject();
  EXPECT_EQ(i.str(), "{\n  \"a\": \"x\",\n  \"m\": {\n    \"k\": \"v\"\n  }\n}");
}

TEST(JSON, EncodeValues) {
  // Keys in ascending byte order, bytes above 0x7f after ASCII; our escapes.
  json::Value v = json::Value::object();
  // The keys are set in a different order from the expected text: "Z" sorts before the lower-case
  // keys, "n" before "name" as its prefix, and the byte 0xc3 after all ASCII.
  v["name"] = "a<b>&c";
  v["fallback_random"] = true;
  v["\xc3\xa9"] = nullptr;
  v["Z"] = json::Value::array({1, -2.5, 3.0, "x", json::Value::object()});
  // The largest uint64 doesn't fit in an int64, so this takes the writer's unsigned branch.
  v["n"] = std::uint64_t(18446744073709551615u);
  EXPECT_EQ(json::encode(v),
            "{\"Z\":[1,-2.5,3.0,\"x\",{}],\"fallback_random\":true,\"n\":18446744073709551615,"
            "\"name\":\"a\\u003cb\\u003e\\u0026c\",\"\xc3\xa9\":null}");
  EXPECT_EQ(json::encode(json::Value::object()), "{}");

  json::Writer w(json::Writer::Layout::kIndented);
  // The empty inner array must stay [] even in the indented layout, with no line break inside.
  w.beginObject().key("a").value(json::Value::array({1, json::Value::array()}));
  w.key("b").value(json::Value{{"k", "v"}}).endObject();
  EXPECT_EQ(w.str(), "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {\n    \"k\": \"v\"\n  }\n}");
}

// Numbers read as integers when written as integers and as doubles
// otherwise; what the writer makes of them reads back as the same kind and
// value (the sign of a zero included), and writing that again gives the
// same text.
TEST(JSON, NumbersRoundTrip) {
  struct Row {
    const char* in;
    const char* out;
  };
  // "-0" is written as an integer and loses its sign, while "-0.0" and "-0e22" are doubles and
  // keep it. "-1.5e-953" is too small for a double and becomes -0.0; 18446744073709551616 is one
  // past the largest uint64 and becomes a double.
  const Row rows[] = {
      {"0", "0"},
      {"-0", "0"},
      {"0e400", "0.0"},
      {"-1.5e-953", "-0.0"},
      {"-0.0", "-0.0"},
      {"-0e22", "-0.0"},
      {"84415", "84415"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"3.0", "3.0"},
      {"1e21", "1e+21"},
      {"0.1", "0.1"},
      {"[0,-0,0e400,-1.5e-953,84415,-9223372036854775808]",
       "[0,0,0.0,-0.0,84415,-9223372036854775808]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    base::Result<json::Value> v = json::parse(r.in);
    ASSERT_TRUE(v.ok());
    std::string once = json::encode(*v);
    EXPECT_EQ(once, r.out);
    base::Result<json::Value> back = json::parse(once);
    ASSERT_TRUE(back.ok());
    // True for signed and unsigned values alike, so this separates integers from doubles only.
    EXPECT_EQ(back->is_number_integer(), v->is_number_integer());
    EXPECT_EQ(back->is_number_float(), v->is_number_float());
    EXPECT_EQ(*back, *v);
    if (v->is_number_float()) {
      // The equality above treats 0.0 and -0.0 as equal, so the sign needs its own check.
      EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(v->get<double>()));
    }
    EXPECT_EQ(json::encode(*back), once);
  }
}

namespace {

// Repeats open, then adds inner, then repeats close: "[", "1", "]" at depth 2 gives [[1]]. An
// empty close leaves the text unfinished.
std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

}  // namespace

TEST(JSON, NestingLimit) {
  const std::string refused = "json: nesting deeper than 512 levels";
  struct Case {
    std::string text;
    bool ok;
  };
  // Far more than 512, so a scan that counted brackets inside strings would refuse the text.
  std::string brackets(2000, '[');
  // The pair {"a":[ opens two levels, so 257 repeats reach 514. The two sibling arrays of 511
  // levels pass because the depth falls back to 1 between them and peaks at 512.
  std::vector<Case> cases = {
      {nested("[", "1", "]", 512), true},
      {nested("[", "1", "]", 513), false},
      {nested("{\"a\":", "1", "}", 512), true},
      {nested("{\"a\":[", "1", "]}", 257), false},
      {nested("[", "", "]", 200000), false},
      {"[" + nested("[", "", "]", 511) + "," + nested("[", "", "]", 511) + "]", true},
      // Brackets in strings, escaped quotes included, are no nesting.
      {"[\"" + brackets + "\"]", true},
      {"{\"k\\\"" + brackets + "\":\"\\\\\",\"v\":[\"\\\"" + brackets + "\"]}", true},
      // A refusal comes before the text is read as JSON at all.
      {nested("[", "", "", 600), false},
  };
  for (const Case& c : cases) {
    base::Result<json::Value> v = json::parse(c.text);
    EXPECT_EQ(v.ok(), c.ok) << c.text.substr(0, 40);
    // The message is read only when there is an error; a wrong outcome was already reported above.
    if (!c.ok && !v.ok()) {
      EXPECT_EQ(v.error().msg, refused);
    }
  }
  // Shallow invalid text keeps the parser's own message.
  EXPECT_EQ(json::parse(nested("[", "", "", 3)).error().msg,
            "json: parse error at line 1, column 4: syntax error while parsing value - unexpected "
            "end of input; expected '[', '{', or a literal");
}

TEST(JSON, DeepValueMapNumbersBecomeDoubles) {
  // Two objects and 500 arrays make 502 levels, within the limit, so the conversion to doubles has
  // to reach the very bottom.
  std::string text = "{\"m\":{\"k\":" + nested("[", "7", "]", 500) + "}}";
  std::map<std::string, json::Value> m;
  base::Err err = json::decode(text, [&](json::Fields& f) { f.valueMap("m", m); });
  ASSERT_TRUE(err.ok());
  const json::Value* v = &m.at("k");
  // Each step enters one array, ending at the 7 itself.
  for (int i = 0; i < 500; ++i) v = &v->at(0);
  EXPECT_TRUE(v->is_number_float());
  EXPECT_EQ(v->get<double>(), 7.0);

  std::string deep = "{\"m\":{\"k\":" + nested("[", "7", "]", 10000) + "}}";
  // The refusal comes from parse, so decode returns without calling the lambda and m keeps its
  // earlier content.
  err = json::decode(deep, [&](json::Fields& f) { f.valueMap("m", m); });
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err->msg, "json: nesting deeper than 512 levels");
}
