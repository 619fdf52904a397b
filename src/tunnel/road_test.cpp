// What qv says about the road from frpc's lines.
#include "tunnel/road.h"

#include <gtest/gtest.h>

namespace tunnel {

namespace {

using std::chrono::milliseconds;

TEST(Road, ReadyAfterEachConnection) {
  Road road("https://calm-river.example", "frp.test:7000", "");
  EXPECT_TRUE(road.see({FrpcSays::kConnecting, ""}, milliseconds(3)).logs.empty());
  EXPECT_TRUE(road.see({FrpcSays::kLoggedIn, ""}, milliseconds(150)).logs.empty());
  // The first attempt counts from frpc's start, not from the connecting line at 3 ms, hence 212
  // and not 209.
  EXPECT_EQ(
      road.see({FrpcSays::kProxyStarted, ""}, milliseconds(212)).logs,
      std::vector<std::string>{"ready: https://calm-river.example (frpc connected in 212 ms)"});
  // frpc reconnects by itself: timed from its new attempt.
  (void)road.see({FrpcSays::kConnecting, ""}, milliseconds(60000));
  (void)road.see({FrpcSays::kConnecting, ""}, milliseconds(61000));
  // The second connecting line, at 61000, must not move the start: 60100 - 60000 gives 100, where
  // 60100 - 61000 would be negative.
  EXPECT_EQ(
      road.see({FrpcSays::kProxyStarted, ""}, milliseconds(60100)).logs,
      std::vector<std::string>{"ready: https://calm-river.example (frpc connected in 100 ms)"});
}

TEST(Road, RefusalsOnceUntilReady) {
  Road road("https://u.example", "frp.test:7000", "");
  FrpcLine online{FrpcSays::kProxyRefused, "subdomain [u] is already online"};
  EXPECT_EQ(road.see(online, milliseconds(1)).logs,
            std::vector<std::string>{
                "the frp server refused the tunnel: subdomain [u] is already online"});
  EXPECT_TRUE(road.see(online, milliseconds(2)).logs.empty());
  // A new reason is told without a ready line in between. Its escape and bell bytes must come out
  // as the visible text \x1b and \a, while its prefix still brings the advice line.
  FrpcLine limit{FrpcSays::kProxyRefused, "tunnel limit reached: 1 online of 1\x1b]0;t\x07"};
  EXPECT_EQ(
      road.see(limit, milliseconds(3)).logs,
      (std::vector<std::string>{
          "the frp server refused the tunnel: tunnel limit reached: 1 online of 1\\x1b]0;t\\a",
          "the plan's tunnels are all online elsewhere: qv status shows what is online"}));
  (void)road.see({FrpcSays::kProxyStarted, ""}, milliseconds(4));
  // The ready line cleared the remembered refusal, so the same reason gives both its lines again.
  EXPECT_EQ(road.see(limit, milliseconds(5)).logs.size(), 2u);
}

TEST(Road, ThreeRefusedLoginsInARowAskForFreshCredentials) {
  Road road("https://u.example", "frp.test:7000", "http://proxy.test:3128");
  FrpcLine refused{FrpcSays::kLoginRefused, "user \"u\" is not the frp user of this account"};
  FrpcLine down{FrpcSays::kUnreachable, "dial tcp: i/o timeout"};
  // These two bring the count to 2, one short of kLoginRefusalsBeforeRefresh.
  EXPECT_FALSE(road.see(refused, milliseconds(1)).refresh);
  EXPECT_FALSE(road.see(refused, milliseconds(2)).refresh);
  // A network failure breaks the row, and is told once until a login.
  EXPECT_EQ(road.see(down, milliseconds(3)).logs,
            std::vector<std::string>{"cannot reach the frp server at frp.test:7000 (through the "
                                     "proxy http://proxy.test:3128): dial tcp: i/o timeout"});
  EXPECT_TRUE(road.see(down, milliseconds(4)).logs.empty());
  // Without the reset by the network failures this would be the third refusal and ask for a
  // refresh; with it the count is 1 here and 2 on the next line.
  EXPECT_FALSE(road.see(refused, milliseconds(5)).refresh);
  EXPECT_FALSE(road.see(refused, milliseconds(6)).refresh);
  Road::Verdict third = road.see(refused, milliseconds(7));
  EXPECT_TRUE(third.refresh);
  EXPECT_EQ(third.logs, std::vector<std::string>{
                            "the frp server refused frpc's login 3 times (user \"u\" is not the "
                            "frp user of this account): fetching the account again"});
}

// Covers two rewrites roadInfo makes: brackets around an IPv6 host, and the credentials dropped
// from the proxy.
TEST(Road, Info) {
  api::FrpServer frp;
  frp.serverAddr = "::1";
  frp.serverPort = 7000;
  RoadInfo info =
      roadInfo("https://u.example", frp, "http://user:pw@proxy.test:3128", {"127.0.0.1", "3000"});
  EXPECT_EQ(info.server, "[::1]:7000");
  // Looks only for the password, so the exact form the proxy is left in is not pinned here.
  EXPECT_EQ(info.proxy.find("pw"), std::string::npos) << info.proxy;
}

}  // namespace

}  // namespace tunnel
