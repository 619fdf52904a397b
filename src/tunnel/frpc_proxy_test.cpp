#include "tunnel/frpc_proxy.h"

#include <gtest/gtest.h>

namespace tunnel {

TEST(FrpcProxy, ForFrpc) {
  struct Case {
    std::string in, url, refused;
  };
  const Case cases[] = {
      {"", "", ""},
      {"proxy:3128", "http://proxy:3128", ""},
      {"user:pw@proxy:3128", "http://user:pw@proxy:3128", ""},
      {"http://p:1", "http://p:1", ""},
      {"HTTPS://p:1", "https://p:1", ""},
      {"socks5://u:p@p:1080", "socks5://u:p@p:1080", ""},
      {"ntlm://p:1", "ntlm://p:1", ""},
      {"socks5h://p:1080", "", "socks5h://p:1080"},
      {"socks4://user:secret@p:1080", "", "socks4://p:1080"},
      {"socks4a://p:1", "", "socks4a://p:1"},
      {"ftp://p:21/x", "", "ftp://p:21/x"},
  };
  for (const Case& c : cases) {
    FrpcProxy p = forFrpc(c.in);
    EXPECT_EQ(p.url, c.url) << c.in;
    EXPECT_EQ(p.refused, c.refused) << c.in;
  }
}

TEST(FrpcProxy, ProtocolsThatDialThroughAProxy) {
  for (const char* p : {"tcp", "websocket", "wss", ""}) EXPECT_TRUE(dialsThroughProxy(p)) << p;
  for (const char* p : {"kcp", "quic", "TCP", "udp"}) EXPECT_FALSE(dialsThroughProxy(p)) << p;
}

}  // namespace tunnel
