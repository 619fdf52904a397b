// Cutting frpc's output into lines and reading what they say.
#include "tunnel/frpc_lines.h"

#include <gtest/gtest.h>

namespace tunnel {

namespace {

// One splitter is used throughout, so each step starts with what the step before left pending.
TEST(LineSplitter, LinesAcrossChunksAndPartialLines) {
  LineSplitter s;
  // "tw" has no line break yet and is kept; the "o\n" two calls later completes it to "two". The
  // second line break there ends an empty line, which is given as "".
  EXPECT_EQ(s.add("one\r\ntw"), std::vector<std::string>{"one"});
  EXPECT_EQ(s.add(""), std::vector<std::string>{});
  EXPECT_TRUE(s.pending());
  EXPECT_EQ(s.add("o\n\nthr"), (std::vector<std::string>{"two", ""}));
  // A partial line taken as it stands; the rest comes as its own piece.
  EXPECT_EQ(s.flush(), "thr");
  // The flushed bytes are gone from the splitter, so the rest of that line comes out as "ee", not
  // "three".
  EXPECT_FALSE(s.pending());
  EXPECT_EQ(s.add("ee\r\r\n"), std::vector<std::string>{"ee"});
  // A lone carriage return inside a line stays for printable() to show.
  EXPECT_EQ(s.add("a\rb\n"), std::vector<std::string>{"a\rb"});
  // No line grows past the limit.
  std::vector<std::string> cut = s.add(std::string(kMaxFrpcLine + 5, 'x') + "\n");
  // The first piece is cut as soon as it reaches 8192 bytes, without a line break; the line break
  // then ends the 5 bytes left over.
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].size(), kMaxFrpcLine);
  EXPECT_EQ(cut[1], "xxxxx");
}

// Sequences are dropped only one after another from the front. The cut-off "\x1b[1;3" has no
// closing m, so it stays whole.
TEST(FrpcLines, ColoursAreDropped) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"\x1b[1;33mwarn", "warn"},
      {"\x1b[0m\x1b[1;34minfo", "info"},
      {"\x1b[0m", ""},
      // Not in front, or not a colour: it came with the text.
      {"a\x1b[31mb", "a\x1b[31mb"},
      {"\x1b[2Kb", "\x1b[2Kb"},
      {"\x1b]0;title\x07", "\x1b]0;title\x07"},
      {"\x1b[1;3", "\x1b[1;3"},
      {"\x1b", "\x1b"},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutColours(c.in), c.out) << c.in;
}

TEST(FrpcLines, Classify) {
  const std::string info = "2025-01-02 03:04:05.678 [I] [client/service.go:332] ";
  const std::string warn = "2025-01-02 03:04:05.678 [W] [client/control.go:172] ";
  struct Case {
    std::string line;
    FrpcSays says;
    std::string reason;
    bool detail;
  };
  // A connect error is a refusal unless its reason holds one of the network signs, such as "EOF".
  // "heartbeat timeout" holds a sign too, but lacks the "connect to server error: " in front and
  // so stays kOther. Brackets inside a reason are kept, as only those in front of the message are
  // removed.
  std::vector<Case> cases = {
      {info + "try to connect to server...", FrpcSays::kConnecting, "", true},
      {info + "[a1b2] login to server success, get run id [a1b2]", FrpcSays::kLoggedIn, "", true},
      {info + "[a1b2] [calm-river] start proxy success", FrpcSays::kProxyStarted, "", true},
      {warn + "[a1b2] [calm-river] start error: subdomain [calm-river] is already online",
       FrpcSays::kProxyRefused, "subdomain [calm-river] is already online", false},
      {warn + "connect to server error: user \"u\" is not the frp user of this account",
       FrpcSays::kLoginRefused, "user \"u\" is not the frp user of this account", false},
      {warn + "connect to server error: token in login doesn't match token from configuration",
       FrpcSays::kLoginRefused, "token in login doesn't match token from configuration", false},
      {warn + "connect to server error: dial tcp 127.0.0.1:7000: connect: connection refused",
       FrpcSays::kUnreachable, "dial tcp 127.0.0.1:7000: connect: connection refused", false},
      {warn + "connect to server error: i/o timeout", FrpcSays::kUnreachable, "i/o timeout", false},
      {warn + "connect to server error: EOF", FrpcSays::kUnreachable, "EOF", false},
      {warn + "heartbeat timeout", FrpcSays::kOther, "", false},
      {info + "proxy added: [calm-river]", FrpcSays::kOther, "", true},
      {"panic: something", FrpcSays::kOther, "", false},
      {"", FrpcSays::kOther, "", false},
  };
  for (const Case& c : cases) {
    FrpcLine got = classify(c.line);
    EXPECT_EQ(got.says, c.says) << c.line;
    EXPECT_EQ(got.reason, c.reason) << c.line;
    EXPECT_EQ(got.detail, c.detail) << c.line;
  }
}

}  // namespace

}  // namespace tunnel
