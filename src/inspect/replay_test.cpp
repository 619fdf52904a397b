#include "inspect/replay.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "inspect/entry_json.h"

namespace inspect {

namespace {

// The raw bytes and the parsed fields must describe the same request: raw holds the body in
// chunked framing, request.body the three decoded bytes.
Exchange recorded() {
  Exchange e;
  e.method = "POST";
  e.path = "/hook";
  e.raw =
      "POST /hook HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t\r\nTransfer-Encoding: "
      "chunked\r\n\r\n"
      "3\r\nabc\r\n0\r\n\r\n";
  e.request.headers = {
      {"Host", "x"}, {"Authorization", "Bearer t"}, {"Transfer-Encoding", "chunked"}};
  e.request.body = "abc";
  e.request.bodySize = 3;
  return e;
}

}  // namespace

TEST(Replay, WithoutChangesTheBytesAreTheRecordedOnes) {
  Exchange e = recorded();
  EXPECT_EQ(*replayBytes(e, ""), e.raw);
  EXPECT_EQ(*replayBytes(e, "  \n"), e.raw);
  // Without whole raw bytes, a replay with no changes has nothing to repeat and must fail.
  e.rawWhole = false;
  e.raw.clear();
  EXPECT_FALSE(replayBytes(e, "").ok());
}

TEST(Replay, ChangesRebuildTheRequest) {
  Exchange e = recorded();
  std::string changed = R"({"method":"PUT","path":"/other?q=1","body_base64":")" +
                        base::base64Encode("changed body") + R"("})";
  EXPECT_EQ(*replayBytes(e, changed),
            "PUT /other?q=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t\r\n"
            "Content-Length: 12\r\n\r\nchanged body");
  // Headers as the page shows them: a masked value stands for the recorded one.
  std::string headers = std::string(R"({"headers":[["Host","y"],["Authorization",")") + kMasked +
                        R"("],["X-New","1"]]})";
  EXPECT_EQ(*replayBytes(e, headers),
            "POST /hook HTTP/1.1\r\nHost: y\r\nAuthorization: Bearer t\r\nX-New: 1\r\n"
            "Content-Length: 3\r\n\r\nabc");
}

TEST(Replay, ChangesThatCannotBeSentAreRefused) {
  Exchange e = recorded();
  for (const char* bad :
       {"[1]", "{\"method\":\"G T\"}", "{\"path\":\"/a b\"}", "{\"path\":\"/a\\r\\nX: y\"}",
        "{\"headers\":[[\"A\"]]}", "{\"headers\":[[\"A:\",\"b\"]]}",
        "{\"headers\":[[\"A\",\"b\\nc\"]]}", "{\"body_base64\":\"***\"}", "not json"})
    EXPECT_FALSE(replayBytes(e, bad).ok()) << bad;
  // A body kept only in part cannot be sent again unless a new one is given.
  e.request.bodySize = kMaxBody + 1;
  EXPECT_FALSE(replayBytes(e, "{\"method\":\"PUT\"}").ok());
  // An empty body_base64 still counts as a given body, so the incomplete recorded one isn't
  // needed.
  EXPECT_TRUE(replayBytes(e, "{\"body_base64\":\"\"}").ok());
}

}  // namespace inspect
