#include "tunnel/frpc_proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace tunnel {

namespace {

EnvLookup lookup(const std::map<std::string, std::string>& vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(FrpcProxy, FromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string host, want;
  };
  const Case cases[] = {
      {{}, "frp.example.com", ""},
      {{{"HTTPS_PROXY", "http://p:3128"}}, "frp.example.com", "http://p:3128"},
      {{{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:2"}},
       "frp.example.com",
       "http://low:1"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://up:2"}}, "frp.example.com", "http://up:2"},
      {{{"all_proxy", "http://all:1"}, {"ALL_PROXY", "http://ALL:2"}}, "h", "http://all:1"},
      {{{"ALL_PROXY", "socks5://all:2"}}, "h", "socks5://all:2"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"ALL_PROXY", "http://all:2"}}, "h", "http://p:1"},
      // http_proxy serves http URLs only.
      {{{"http_proxy", "http://p:1"}, {"HTTP_PROXY", "http://p:2"}}, "h", ""},
      // no_proxy names the server; lower case over upper case.
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "frp.example.com"}}, "frp.example.com", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "other"}, {"NO_PROXY", "frp.example.com"}},
       "frp.example.com",
       "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}, "a", ""},
      {{{"ALL_PROXY", "http://p:1"}, {"no_proxy", "*"}}, "a", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(proxyFromEnvironment(lookup(c.env), c.host), c.want) << shown << c.host;
  }
}

TEST(FrpcProxy, FromWinHTTP) {
  struct Case {
    platform::WinHTTPProxy settings;
    std::string host;
    int port;
    std::string want;
  };
  const Case cases[] = {
      {{false, "", ""}, "frp.example.com", 7000, ""},
      {{false, "proxy:8080", ""}, "frp.example.com", 7000, "http://proxy:8080"},
      {{false, "proxy", ""}, "frp.example.com", 7000, "http://proxy:80"},
      {{false, "http=h:1;https=s:2", ""}, "frp.example.com", 7000, "http://s:2"},
      {{false, "http=h:1 ftp=f:3", ""}, "frp.example.com", 7000, ""},
      {{false, "HTTPS=http://s:2/", ""}, "frp.example.com", 7000, "http://s:2"},
      {{false, "a:1;b:2", ""}, "frp.example.com", 7000, "http://a:1"},
      // The bypass list: patterns with '*', host or host:port, and <local>.
      {{false, "p:1", "*.example.com;10.*"}, "frp.example.com", 7000, ""},
      {{false, "p:1", "*.example.com"}, "example.org", 7000, "http://p:1"},
      {{false, "p:1", "10.*"}, "10.2.3.4", 7000, ""},
      {{false, "p:1", "FRP.example.com:7000"}, "frp.example.com", 7000, ""},
      {{false, "p:1", "frp.example.com:7001"}, "frp.example.com", 7000, "http://p:1"},
      {{false, "p:1", "<local>"}, "frp", 7000, ""},
      {{false, "p:1", "<local>"}, "frp.example.com", 7000, "http://p:1"},
      // An answer from detection or a script stands, bypass or not.
      {{true, "", "*"}, "frp.example.com", 7000, ""},
      {{true, "auto:3128; other:1", "*"}, "frp.example.com", 7000, "http://auto:3128"},
      {{false, "[fd00::1]:3128", ""}, "frp.example.com", 7000, "http://[fd00::1]:3128"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxyFromWinHTTP(c.settings, c.host, c.port), c.want)
        << c.settings.proxies << " / " << c.settings.bypass << " / " << c.host;
}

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
