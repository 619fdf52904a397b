// The contract of tcp_probe.h, on every system (qv_tests and, under Wine,
// qv_win32_tests), against listeners on the loopback addresses.
#include "platform/tcp_probe.h"

#include <gtest/gtest.h>

#include "tcp_listener.h"

namespace platform {

namespace {

using std::chrono::milliseconds;

TEST(TCPProbe, ConnectsOrSaysWhyNot) {
  testing_support::TCPListener v4("127.0.0.1");
  ASSERT_NE(v4.port(), 0);
  EXPECT_TRUE(tryConnect("127.0.0.1", v4.port(), milliseconds(2000)).ok());
  EXPECT_TRUE(tryConnect("localhost", v4.port(), milliseconds(2000)).ok());

  v4.close();
  base::Err refused = tryConnect("127.0.0.1", v4.port(), milliseconds(2000));
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused->msg, "connection refused");

  base::Err unknown = tryConnect("no-such-host.invalid", 80, milliseconds(2000));
  ASSERT_TRUE(unknown.failed());
  EXPECT_EQ(unknown->msg.rfind("cannot resolve \"no-such-host.invalid\": ", 0), 0u) << unknown->msg;

  base::Err badPort = tryConnect("127.0.0.1", 0, milliseconds(2000));
  ASSERT_TRUE(badPort.failed());
  EXPECT_EQ(badPort->msg, "invalid port 0");
}

TEST(TCPProbe, IPv6Literal) {
  testing_support::TCPListener v6("::1");
  if (v6.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(tryConnect("::1", v6.port(), milliseconds(2000)).ok());
  // Nothing listens on the same port on IPv4.
  base::Err v4 = tryConnect("127.0.0.1", v6.port(), milliseconds(2000));
  ASSERT_TRUE(v4.failed());
  EXPECT_EQ(v4->msg, "connection refused");
}

TEST(TCPProbe, AShortExchange) {
  testing_support::TCPListener v4("127.0.0.1");
  ASSERT_NE(v4.port(), 0);
  base::Result<std::unique_ptr<TCPConnection>> c =
      openTCP("127.0.0.1", v4.port(), milliseconds(5000));
  ASSERT_TRUE(c.ok()) << c.error().msg;
  EXPECT_TRUE((*c)->send("ping").ok());
  EXPECT_EQ(v4.serveOne(4, "pong"), "ping");
  std::string got;
  for (;;) {
    base::Result<std::string> piece = (*c)->receive(16);
    ASSERT_TRUE(piece.ok()) << piece.error().msg;
    if (piece->empty()) break;  // the other side has closed
    got += *piece;
  }
  EXPECT_EQ(got, "pong");

  // Nothing comes: the read ends at the deadline.
  base::Result<std::unique_ptr<TCPConnection>> quiet =
      openTCP("127.0.0.1", v4.port(), milliseconds(200));
  ASSERT_TRUE(quiet.ok()) << quiet.error().msg;
  base::Result<std::string> none = (*quiet)->receive(16);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().msg, "timed out");

  v4.close();
  base::Result<std::unique_ptr<TCPConnection>> refused =
      openTCP("127.0.0.1", v4.port(), milliseconds(2000));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().msg, "connection refused");
}

}  // namespace

}  // namespace platform
