/*
 * Plays written HTTP conversations into a Recorder and checks the exchanges it leaves in the store
 * and the ones it reports as finished. A test describes the turns in a Talk, play() hands them in
 * order to the recorder inside a Seen, and the test reads the exchanges back oldest first. Where a
 * test loops over kPieces, the same expectations must hold however the bytes are cut up. The
 * recorder works synchronously here, so results can be checked as soon as play() returns.
 */
#include "inspect/recorder.h"

#include <gtest/gtest.h>

namespace inspect {

namespace {

// Feeds a conversation to a recorder, each side's bytes in pieces of
// `piece` bytes (0: whole), and gives the store's exchanges oldest first.
struct Talk {
  std::vector<std::pair<bool, std::string>> turns;  // true: from the visitor
  bool targetEnds = false;
};

// The recorder's callback holds `this`, so a Seen must stay where it was built. `rec` is declared
// last and so is destroyed first, while the store and the list it writes to still exist.
struct Seen {
  Store store;
  std::vector<std::string> finished;
  std::unique_ptr<Recorder> rec;
  Seen() {
    rec = std::make_unique<Recorder>(store, [this](const Exchange& e) {
      finished.push_back(e.method + " " + std::to_string(e.status));
    });
  }
  std::vector<std::shared_ptr<const Exchange>> oldestFirst() {
    auto v = store.newestFirst();
    // The reversed copy makes list[0] the first request sent, so the indexes in the tests follow
    // the order of the conversation.
    return {v.rbegin(), v.rend()};
  }
};

void play(Seen& s, const Talk& t, size_t piece) {
  for (const auto& [up, bytes] : t.turns) {
    // With piece 0 the step is the whole turn. An empty turn would give a step of 0, but the loop
    // below then does not run at all.
    size_t step = piece ? piece : bytes.size();
    for (size_t i = 0; i < bytes.size(); i += step) {
      std::string_view part = std::string_view(bytes).substr(i, step);
      if (up) {
        s.rec->fromVisitor(part);
      } else {
        s.rec->fromTarget(part);
      }
    }
  }
  if (t.targetEnds) s.rec->targetEnded();
}

// Pieces of 1 byte put a break at every possible place, so the parsers must be able to resume
// anywhere; pieces of 7 straddle tokens and the ends of messages.
const size_t kPieces[] = {0, 1, 7};

}  // namespace

TEST(Recorder, PipelinedRequestsMeetTheirAnswersInOrder) {
  std::string requests =
      "GET /a HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.9, 10.0.0.1\r\n\r\n"
      "HEAD /b HTTP/1.1\r\nHost: x\r\nX-Real-IP: 198.51.100.2\r\n\r\n"
      "GET /c HTTP/1.1\r\nHost: x\r\n\r\n";
  // The HEAD answer announces 1000 bytes that never come. A recorder that forgot which request it
  // answers would take the 404 for its body, and the third exchange would stay open.
  std::string answers =
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"
      "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"  // HEAD: no body follows
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  for (size_t piece : kPieces) {
    Seen s;
    play(s, {{{true, requests}, {false, answers}}}, piece);
    auto list = s.oldestFirst();
    ASSERT_EQ(list.size(), 3u) << piece;
    EXPECT_EQ(list[0]->path, "/a");
    // The first address of the X-Forwarded-For list is taken, not the last one; the HEAD request
    // shows X-Real-IP serving when that list is absent.
    EXPECT_EQ(list[0]->remote, "203.0.113.9");
    EXPECT_EQ(list[0]->response.body, "abc");
    EXPECT_EQ(list[1]->method, "HEAD");
    EXPECT_EQ(list[1]->remote, "198.51.100.2");
    EXPECT_EQ(list[1]->response.bodySize, 0u);
    EXPECT_EQ(list[2]->status, 404);
    // With piece 0 all three requests arrive in one call, yet `raw` must stop at the end of its
    // own request.
    EXPECT_EQ(list[0]->raw,
              "GET /a HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.9, 10.0.0.1\r\n\r\n");
    EXPECT_EQ(s.finished, (std::vector<std::string>{"GET 200", "HEAD 200", "GET 404"}));
    EXPECT_FALSE(s.rec->passingThrough());
  }
}

TEST(Recorder, ChunkedBodyIsKeptWithoutItsFramingAndRawKeepsTheBytes) {
  std::string request =
      "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n";
  for (size_t piece : kPieces) {
    Seen s;
    play(s, {{{true, request}, {false, "HTTP/1.1 204 No Content\r\n\r\n"}}}, piece);
    auto list = s.oldestFirst();
    ASSERT_EQ(list.size(), 1u);
    // The chunks hold 5 and 6 bytes, which gives the 11 of bodySize; sizes, the extension and the
    // closing chunk are left to `raw`.
    EXPECT_EQ(list[0]->request.body, "hello world");
    EXPECT_EQ(list[0]->request.bodySize, 11u);
    EXPECT_TRUE(list[0]->request.complete);
    EXPECT_EQ(list[0]->raw, request);
    EXPECT_TRUE(list[0]->done);
  }
}

TEST(Recorder, ContinueIsNotTheAnswer) {
  for (size_t piece : kPieces) {
    Seen s;
    play(
        s,
        {{{true, "PUT /f HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"},
          {false, "HTTP/1.1 100 Continue\r\n\r\n"},
          {true, "data"},
          {false, "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"}}},
        piece);
    auto list = s.oldestFirst();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->status, 201);
    EXPECT_EQ(list[0]->request.body, "data");
    EXPECT_EQ(list[0]->response.body, "ok");
    // One entry shows that the 100 neither finished the exchange nor took the place of the 201
    // that follows.
    EXPECT_EQ(s.finished, std::vector<std::string>{"PUT 201"});
  }
}

TEST(Recorder, AfterSwitchingProtocolsOnlyCountsBytes) {
  for (size_t piece : kPieces) {
    Seen s;
    play(s,
         {{{true,
            "GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"
            "\x81\x05hello"},
           {false,
            "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"
            "\x81\x02hi"},
           {true, "GET /not-http HTTP/1.1\r\n\r\n"},
           {false, std::string("\x88\x00", 2)}}},
         piece);
    auto list = s.oldestFirst();
    ASSERT_EQ(list.size(), 1u) << piece;
    EXPECT_TRUE(s.rec->passingThrough());
    EXPECT_TRUE(list[0]->websocket);
    EXPECT_EQ(list[0]->bytesDown, 6u);
    // The 7 bytes after the upgrade request come before the 101, so they have to be held until the
    // answer tells what they are. The 26 are the later text, which looks like a request but must
    // not begin a second exchange.
    EXPECT_EQ(list[0]->bytesUp, 7u + 26u);
    EXPECT_FALSE(list[0]->done);
    s.rec->close();
    // `list` shares the exchange with the store, so the end set by close() shows without fetching
    // it again.
    EXPECT_TRUE(list[0]->done);
  }
}

TEST(Recorder, UnreadableRequestStopsTheRecording) {
  for (const char* garbage : {"\x16\x03\x01\x02\x00garbage\r\n\r\n", "GET / HTTP/9.9\r\n\r\n",
                              "GET /a HTTP/1.1\r\nBad Header\r\n\r\n"}) {
    Seen s;
    play(s, {{{true, garbage}, {false, "HTTP/1.1 400 Bad Request\r\n\r\n"}}}, 0);
    EXPECT_TRUE(s.rec->passingThrough()) << garbage;
    s.rec->close();
    // Garbage may be refused before an exchange is begun, so an empty list passes too; what was
    // begun must have ended with an error.
    for (const auto& e : s.oldestFirst()) {
      EXPECT_TRUE(e->done);
      EXPECT_FALSE(e->error.empty());
    }
  }
}

TEST(Recorder, BodyUntilCloseAndLongBodiesAreCountedBeyondWhatIsKept) {
  Seen s;
  // Longer than the body kept and the header limit together: the bytes
  // for a replay are not kept either.
  std::string big(kMaxBody + 70000, 'x');
  play(s,
       {{{true, "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(big.size()) +
                    "\r\n\r\n" + big},
         {false, "HTTP/1.0 200 OK\r\n\r\nuntil the end"}},
        true},
       0);
  auto list = s.oldestFirst();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->request.bodySize, big.size());
  // `body` stops at the limit while bodySize goes on counting, and that difference is how a cut
  // body is recognised.
  EXPECT_EQ(list[0]->request.body.size(), kMaxBody);
  EXPECT_FALSE(list[0]->rawWhole);
  EXPECT_TRUE(list[0]->raw.empty());
  // This answer has no Content-Length, so its end is known only from targetEnded(), which play()
  // calls after the last turn.
  EXPECT_EQ(list[0]->response.body, "until the end");
  EXPECT_TRUE(list[0]->done);
}

TEST(Recorder, ConnectionEndingBeforeTheAnswerEndsTheExchange) {
  Seen s;
  play(s, {{{true, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"}}}, 0);
  EXPECT_EQ(s.rec->waiting(), 1u);
  s.rec->close("gone");
  auto list = s.oldestFirst();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]->done);
  EXPECT_EQ(list[0]->error, "gone");
  // Status 0 stands for an exchange that got no answer.
  EXPECT_EQ(list[0]->status, 0);
}

}  // namespace inspect
