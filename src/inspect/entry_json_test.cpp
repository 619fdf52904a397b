#include "inspect/entry_json.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/base64.h"

namespace inspect {

namespace {

// A finished replay with both bodies kept whole. The remote address and the error stay empty,
// which the JSON shows as null, and the lowercase "authorization" proves that masking ignores
// letter case. A change to the header order breaks the tests that pick headers by index.
Exchange sample() {
  Exchange e;
  e.id = 7;
  e.replayOf = 3;
  // Milliseconds since 1970; the last three digits, 123, are the fraction expected in "started".
  e.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1781500800123LL));
  e.method = "POST";
  e.path = "/hooks/pay?a=1&b=<x>";
  e.status = 200;
  e.reason = "OK";
  e.done = true;
  e.duration = std::chrono::microseconds(12345);
  e.request.headers = {{"Host", "demo.example"},
                       {"authorization", "Bearer s3cret"},
                       {"Cookie", "sid=abc"},
                       {"Proxy-Authorization", "Basic eA=="},
                       {"X-Tag", "<script>alert(1)</script>"}};
  e.request.body = "{\"n\":1}";
  e.request.bodySize = 7;
  e.response.headers = {{"Set-Cookie", "sid=new"}, {"Content-Type", "text/plain"}};
  e.response.body = "ok";
  e.response.bodySize = 2;
  e.raw = "POST ...";
  return e;
}

// Compresses in a single deflate() call, so the output must be large enough from the start: the 64
// spare bytes cover the gzip header and trailer for short texts like the one used here.
std::string gzip(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // avail_out is what deflate() left unused, so this cuts the string to the bytes written.
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

TEST(EntryJSON, FieldsAndMasking) {
  Exchange e = sample();
  json::Value masked = *json::parse(entryJSON(e, false));
  EXPECT_EQ(masked["id"], "7");
  EXPECT_EQ(masked["replay_of"], "3");
  EXPECT_EQ(masked["started"], "2026-06-15T05:20:00.123Z");
  EXPECT_DOUBLE_EQ(masked["duration_ms"].get<double>(), 12.345);
  EXPECT_EQ(masked["status"], 200);
  EXPECT_TRUE(masked["remote"].is_null());
  EXPECT_EQ(masked["request"]["headers"][1], json::Value::array({"authorization", kMasked}));
  EXPECT_EQ(masked["request"]["headers"][2][1], kMasked);
  EXPECT_EQ(masked["request"]["headers"][3][1], kMasked);
  EXPECT_EQ(masked["request"]["headers"][4][1], "<script>alert(1)</script>");
  EXPECT_EQ(masked["response"]["headers"][0][1], kMasked);
  EXPECT_EQ(*base::base64Decode(masked["request"]["body_base64"].get<std::string>()), "{\"n\":1}");
  EXPECT_EQ(masked["request"]["body_size"], 7);
  json::Value shown = *json::parse(entryJSON(e, true));
  EXPECT_EQ(shown["request"]["headers"][1][1], "Bearer s3cret");
  EXPECT_EQ(shown["response"]["headers"][0][1], "sid=new");
  // Markup never reaches the text as markup: the writer escapes < and >.
  EXPECT_EQ(entryJSON(e, false).find("<script>"), std::string::npos);

  e.status = 0;
  e.done = false;
  json::Value open = *json::parse(entryJSON(e, false));
  EXPECT_TRUE(open["status"].is_null());
}

TEST(EntryJSON, GzipBodiesAreDecodedBesideTheBytes) {
  Exchange e = sample();
  e.response.headers = {{"Content-Encoding", "gzip"}};
  e.response.body = gzip("hello, decoded");
  json::Value v = *json::parse(entryJSON(e, false));
  EXPECT_EQ(*base::base64Decode(v["response"]["body_base64"].get<std::string>()), e.response.body);
  EXPECT_EQ(*base::base64Decode(v["response"]["decoded_base64"].get<std::string>()),
            "hello, decoded");
  EXPECT_TRUE(v["request"]["decoded_base64"].is_null());
}

TEST(EntryJSON, HarHasTheFieldsOfHar12) {
  // Not a replay, so its entry must have no "comment"; that difference tells the two entries apart
  // below.
  Exchange older = sample();
  older.id = 6;
  older.replayOf = 0;
  // Newest first, as harJSON() expects it; the older exchange must come out as entry 0.
  std::vector<std::shared_ptr<const Exchange>> list = {std::make_shared<Exchange>(sample()),
                                                       std::make_shared<Exchange>(older)};
  json::Value har = *json::parse(harJSON(list, false, "1.2.3"));
  const json::Value& log = har["log"];
  EXPECT_EQ(log["version"], "1.2");
  EXPECT_EQ(log["creator"]["name"], "qv");
  ASSERT_EQ(log["entries"].size(), 2u);
  const json::Value& entry = log["entries"][0];
  for (const char* key : {"startedDateTime", "time", "request", "response", "cache", "timings"})
    EXPECT_TRUE(entry.contains(key)) << key;
  for (const char* key : {"method", "url", "httpVersion", "cookies", "headers", "queryString",
                          "headersSize", "bodySize"})
    EXPECT_TRUE(entry["request"].contains(key)) << key;
  for (const char* key : {"status", "statusText", "httpVersion", "cookies", "headers", "content",
                          "redirectURL", "headersSize", "bodySize"})
    EXPECT_TRUE(entry["response"].contains(key)) << key;
  EXPECT_EQ(entry["request"]["url"], "http://demo.example/hooks/pay?a=1&b=<x>");
  // The value stands as in the path, and the parser has undone the writer's escaping of < and >.
  EXPECT_EQ(entry["request"]["queryString"][1]["value"], "<x>");
  EXPECT_EQ(entry["request"]["headers"][1]["value"], kMasked);
  EXPECT_EQ(entry["request"]["postData"]["encoding"], "base64");
  EXPECT_EQ(entry["response"]["content"]["size"], 2);
  // Oldest first.
  EXPECT_FALSE(entry.contains("comment"));
  EXPECT_EQ(log["entries"][1]["comment"], "replay of 3");
}

TEST(EntryJSON, Rfc3339) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(rfc3339(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
  // The last millisecond of a leap day in a year divisible by 400: midnight of 2000-02-29 plus one
  // day less 1 ms.
  EXPECT_EQ(rfc3339(system_clock::time_point(milliseconds(951782400000LL + 86399999))),
            "2000-02-29T23:59:59.999Z");
}

}  // namespace inspect
