/*
 * Exercises the JSON layer from both ends: quoting and writing text, and decoding objects onto
 * records through readRecord. Expected output is compared byte for byte, since key order, escapes
 * and indentation are part of what is tested. Decoding tests check the returned error and the
 * fields left behind, because a failed decode can still have filled part of a record.
 */
#include "api/json.h"

#include <gtest/gtest.h>

#include "api/records.h"

TEST(Json, QuoteEscapes) {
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

TEST(Json, WriterCompactAndIndented) {
  json::Writer c;
  c.beginObject().key("a").string("x").key("n").integer(-5).key("b").boolean(true);
  c.key("o").beginObject().endObject().endObject();
  EXPECT_EQ(c.str(), "{\"a\":\"x\",\"n\":-5,\"b\":true,\"o\":{}}");

  // Passing true turns on indentation by two spaces per level and a space after each colon.
  json::Writer i(true);
  i.beginObject().key("a").string("x").key("m").beginObject().key("k").string("v").endObject();
  i.endObject();
  EXPECT_EQ(i.str(), "{\n  \"a\": \"x\",\n  \"m\": {\n    \"k\": \"v\"\n  }\n}");
}

TEST(Json, ReadingRecords) {
  anonKey k;
  // Case-insensitive match after exact; unknown keys ignored; null leaves the field.
  Err err = json::decode(R"({"API_KEY":"k","claim_url":null,"expires_at":5,"x":1})",
                         [&](json::Fields& f) { readRecord(f, k); });
  EXPECT_FALSE(err);
  EXPECT_EQ(k.APIKey, "k");
  EXPECT_EQ(k.ExpiresAt, 5);

  // An integer field refuses a fraction, exponent notation even for a whole value such as 1e3, a
  // quoted number, and a number too large for 64 bits.
  for (std::string bad : {"2.5", "1e3", "\"7\"", "99999999999999999999"}) {
    anonKey a;
    a.ExpiresAt = 1;
    Err e = json::decode("{\"expires_at\":" + bad + ",\"api_key\":\"z\"}",
                         [&](json::Fields& f) { readRecord(f, a); });
    EXPECT_TRUE(e) << bad;
    // A rejected value must leave the field as it was, not zero it.
    EXPECT_EQ(a.ExpiresAt, 1) << bad;
    EXPECT_EQ(a.APIKey, "z") << bad;  // other fields are still read
  }
  EXPECT_TRUE(json::decode("not json", [](json::Fields&) {}));
  EXPECT_TRUE(json::decode("[1]", [](json::Fields&) {}));
  // A top-level null counts as an object with nothing in it, unlike the array above, which is an
  // error.
  EXPECT_FALSE(json::decode("null", [](json::Fields&) {}));
}

TEST(Json, ReadingMe) {
  me m;
  Err err = json::decode(
      R"({"account":{"id":"a1","email":"e@x","anonymous":true},"plan":{"paid":true},
          "limits":{"tunnels_online":3,"bandwidth_bytes":-1},"usage":{"bandwidth_bytes":"lots"},
          "frp":{"server_addr":"s","server_port":7000,"protocol":"wss","auth_token":"t","user":"u"}})",
      [&](json::Fields& f) { readRecord(f, m); });
  EXPECT_FALSE(err);
  EXPECT_EQ(m.Account.ID, "a1");
  EXPECT_TRUE(m.Account.Anonymous);
  EXPECT_TRUE(m.Plan.Paid);
  // The 3 in the text has no fraction, yet a value map holds it as a double, so readers can fetch
  // numbers one way.
  EXPECT_TRUE(m.Limits["tunnels_online"].is_number_float());
  EXPECT_EQ(m.Limits["bandwidth_bytes"].get<double>(), -1.0);
  EXPECT_EQ(m.Usage["bandwidth_bytes"], "lots");
  EXPECT_EQ(m.Frp.ServerPort, 7000);
  EXPECT_EQ(m.Frp.User, "u");

  me wrong;
  // A number where the "account" object belongs makes the decode fail, but "plan" is still read.
  EXPECT_TRUE(json::decode(R"({"account":5,"plan":{"paid":true}})",
                           [&](json::Fields& f) { readRecord(f, wrong); }));
  EXPECT_TRUE(wrong.Plan.Paid);
}

TEST(Json, AnonKeyFile) {
  anonKey k{"k", "https://x/claim?a=1&b=<2>", 1700000000, "https://h"};
  std::string text = encodeAnonKey(k);
  EXPECT_EQ(text,
            "{\"api_key\":\"k\",\"claim_url\":\"https://x/claim?a=1\\u0026b=\\u003c2\\u003e\","
            "\"expires_at\":1700000000,\"base_url\":\"https://h\"}");
  anonKey back;
  // The escapes written for & and < must decode back to the same URL.
  EXPECT_FALSE(json::decode(text, [&](json::Fields& f) { readRecord(f, back); }));
  EXPECT_EQ(back.ClaimURL, k.ClaimURL);
  EXPECT_EQ(encodeAnonKey(anonKey{}),
            "{\"api_key\":\"\",\"claim_url\":\"\",\"expires_at\":0,\"base_url\":\"\"}");
}

TEST(Json, EncodeValues) {
  // Keys in ascending byte order, bytes above 0x7f after ASCII; our escapes.
  json::Value v = json::Value::object();
  // Keys are inserted out of order on purpose. The output sorts them, with "n" ahead of "name"
  // because a prefix comes first.
  v["name"] = "a<b>&c";
  v["fallback_random"] = true;
  v["\xc3\xa9"] = nullptr;
  v["Z"] = json::Value::array({1, -2.5, 3.0, "x", json::Value::object()});
  // The largest unsigned 64-bit value must keep its digits; going through a double would round it.
  v["n"] = std::uint64_t(18446744073709551615u);
  EXPECT_EQ(json::encode(v),
            "{\"Z\":[1,-2.5,3,\"x\",{}],\"fallback_random\":true,\"n\":18446744073709551615,"
            "\"name\":\"a\\u003cb\\u003e\\u0026c\",\"\xc3\xa9\":null}");
  EXPECT_EQ(json::encode(json::Value::object()), "{}");

  // Whole values inside an indented writer follow its nesting depth, and an empty array stays on
  // one line.
  json::Writer w(true);
  w.beginObject().key("a").value(json::Value::array({1, json::Value::array()}));
  w.key("b").value(json::Value{{"k", "v"}}).endObject();
  EXPECT_EQ(w.str(), "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {\n    \"k\": \"v\"\n  }\n}");
}

// The conversion to double has to reach numbers inside nested objects and arrays, not just the top
// level of the map.
TEST(Json, ValueMapNumbersAreDoublesAtAnyDepth) {
  me m;
  EXPECT_FALSE(json::decode(R"({"limits":{"a":1,"b":{"c":[2,{"d":3}]}}})",
                            [&](json::Fields& f) { readRecord(f, m); }));
  EXPECT_TRUE(m.Limits["a"].is_number_float());
  EXPECT_TRUE(m.Limits["b"]["c"][0].is_number_float());
  EXPECT_TRUE(m.Limits["b"]["c"][1]["d"].is_number_float());
}
