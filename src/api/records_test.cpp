/*
 * Checks that the service's records are read from JSON as intended and that the anonymous key
 * survives a round trip through its file form. Decoding reports one error for the whole text while
 * the record keeps whatever fields were readable, so the tests look at both.
 */
#include "api/records.h"

#include <gtest/gtest.h>

namespace api {

TEST(Records, ReadingRecords) {
  AnonKey k;
  // Case-insensitive match after exact; unknown keys ignored; null leaves the field.
  base::Err err = json::decode(R"({"API_KEY":"k","claim_url":null,"expires_at":5,"x":1})",
                               [&](json::Fields& f) { readRecord(f, k); });
  EXPECT_TRUE(err.ok());
  EXPECT_EQ(k.apiKey, "k");
  EXPECT_EQ(k.expiresAt, 5);

  // None of these fits a 64-bit integer field: 1e3 is refused for its notation, and the last
  // exceeds 9223372036854775807.
  for (std::string bad : {"2.5", "1e3", "\"7\"", "99999999999999999999"}) {
    AnonKey a;
    // Starting from 1 rather than the default 0 shows that a refused value leaves the field
    // untouched.
    a.expiresAt = 1;
    base::Err e = json::decode("{\"expires_at\":" + bad + ",\"api_key\":\"z\"}",
                               [&](json::Fields& f) { readRecord(f, a); });
    EXPECT_TRUE(e.failed()) << bad;
    EXPECT_EQ(a.expiresAt, 1) << bad;
    EXPECT_EQ(a.apiKey, "z") << bad;  // other fields are still read
  }
  EXPECT_TRUE(json::decode("not json", [](json::Fields&) {}).failed());
  EXPECT_TRUE(json::decode("[1]", [](json::Fields&) {}).failed());
  // null decodes as an empty object, so it succeeds without setting anything.
  EXPECT_TRUE(json::decode("null", [](json::Fields&) {}).ok());
}

TEST(Records, ReadingMe) {
  Me m;
  base::Err err = json::decode(
      R"({"account":{"id":"a1","email":"e@x","anonymous":true},"plan":{"paid":true},
          "limits":{"tunnels_online":3,"bandwidth_bytes":-1},"usage":{"bandwidth_bytes":"lots"},
          "frp":{"server_addr":"s","server_port":7000,"protocol":"wss","auth_token":"t","user":"u"}})",
      [&](json::Fields& f) { readRecord(f, m); });
  EXPECT_TRUE(err.ok());
  EXPECT_EQ(m.account.id, "a1");
  EXPECT_TRUE(m.account.anonymous);
  EXPECT_TRUE(m.plan.paid);
  EXPECT_TRUE(m.limits["tunnels_online"].is_number_float());
  EXPECT_EQ(m.limits["bandwidth_bytes"].get<double>(), -1.0);
  // A value map takes text as readily as numbers.
  EXPECT_EQ(m.usage["bandwidth_bytes"], "lots");
  EXPECT_EQ(m.frp.serverPort, 7000);
  EXPECT_EQ(m.frp.user, "u");

  Me wrong;
  EXPECT_TRUE(json::decode(R"({"account":5,"plan":{"paid":true}})", [&](json::Fields& f) {
                readRecord(f, wrong);
              }).failed());
  // The wrong type under "account" does not stop the later "plan" from being read.
  EXPECT_TRUE(wrong.plan.paid);
}

TEST(Records, AnonKeyFile) {
  AnonKey k{"k", "https://x/claim?a=1&b=<2>", 1700000000, "https://h"};
  std::string text = encodeAnonKey(k);
  EXPECT_EQ(text,
            "{\"api_key\":\"k\",\"claim_url\":\"https://x/claim?a=1\\u0026b=\\u003c2\\u003e\","
            "\"expires_at\":1700000000,\"base_url\":\"https://h\"}");
  AnonKey back;
  EXPECT_TRUE(json::decode(text, [&](json::Fields& f) { readRecord(f, back); }).ok());
  EXPECT_EQ(back.claimURL, k.claimURL);
  // Empty fields are written out too, so the file has the same four keys whatever the record
  // holds.
  EXPECT_EQ(encodeAnonKey(AnonKey{}),
            "{\"api_key\":\"\",\"claim_url\":\"\",\"expires_at\":0,\"base_url\":\"\"}");
}

TEST(Records, ValueMapNumbersAreDoublesAtAnyDepth) {
  Me m;
  EXPECT_TRUE(json::decode(R"({"limits":{"a":1,"b":{"c":[2,{"d":3}]}}})", [&](json::Fields& f) {
                readRecord(f, m);
              }).ok());
  // 1, 2 and 3 are written as integers at three different depths, and each must come back as a
  // double.
  EXPECT_TRUE(m.limits["a"].is_number_float());
  EXPECT_TRUE(m.limits["b"]["c"][0].is_number_float());
  EXPECT_TRUE(m.limits["b"]["c"][1]["d"].is_number_float());
}

}  // namespace api
