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

// Each password as it is in the proxy variable (what libcurl decodes) and as
// frpc's file must carry it so that Go's URL parser takes and decodes it to
// the same bytes.
TEST(FrpcProxy, CredentialsAreEncodedForGo) {
  struct Case {
    std::string password, encoded;
  };
  const Case cases[] = {
      {"plain-Pw_1.~", "plain-Pw_1.~"},                   // nothing to encode
      {"50%off", "50%25off"},                             // a lone % (Go refuses "%of")
      {"a%41b%2f", "a%41b%2f"},                           // valid escapes stay escapes
      {"100%", "100%25"},                                 // a % at the end
      {"p:w[x]\\\"y\" z", "p%3Aw%5Bx%5D%5C%22y%22%20z"},  // a colon, brackets, quotes, space
      {"caf\xc3\xa9\t", "caf%C3%A9%09"},                  // UTF-8 and a control byte
  };
  for (const Case& c : cases) {
    std::string in = "http://us er:" + c.password + "@proxy:3128";
    EXPECT_EQ(forFrpc(in).url, "http://us%20er:" + c.encoded + "@proxy:3128") << c.password;
    EXPECT_EQ(forFrpc("u:" + c.password + "@p:1").url, "http://u:" + c.encoded + "@p:1");
  }
  EXPECT_EQ(forFrpc("socks5://%zz@p:1/x?y#@z").url, "socks5://%25zz@p:1/x?y#@z");
}

TEST(FrpcProxy, ProtocolsThatDialThroughAProxy) {
  for (const char* p : {"tcp", "websocket", "wss", ""}) EXPECT_TRUE(dialsThroughProxy(p)) << p;
  for (const char* p : {"kcp", "quic", "TCP", "udp"}) EXPECT_FALSE(dialsThroughProxy(p)) << p;
}

}  // namespace tunnel
