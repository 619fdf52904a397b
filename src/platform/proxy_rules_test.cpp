/*
 * Checks how a URL is split into a target and how a proxy is then picked for it, from environment
 * variables or from WinHTTP's lists. Tables of cases feed made-up settings to the pure rules, so
 * these results don't depend on the machine. The last test calls proxyFor, which does read the
 * system, and so uses only texts that get no proxy under any settings.
 */
#include "platform/proxy_rules.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/proxy.h"

namespace platform {

namespace {

EnvLookup lookup(const std::map<std::string, std::string>& vars) {
  // The map is captured by value because callers pass temporaries, which are gone by the time the
  // rules call the lookup.
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    // A variable set to "" comes back as a present, empty string, unlike a missing one, so the
    // rows with empty values test that the rules skip them.
    return it->second;
  };
}

}  // namespace

TEST(ProxyRules, Target) {
  struct Case {
    std::string url;
    bool ok;
    std::string scheme, host;
    int port;
  };
  // A port is split off only at a lone ':' or one after the brackets. "fd00::1" without brackets
  // has several, so it stays whole and gets 443; "h:" loses its colon but has no digits, so it
  // gets 443 too.
  const Case cases[] = {
      {"https://frp.example.com:7000/", true, "https", "frp.example.com", 7000},
      {"HTTPS://frp.example.com/x?y", true, "https", "frp.example.com", 443},
      {"http://h", true, "http", "h", 80},
      {"https://[fd00::1]:7000/", true, "https", "fd00::1", 7000},
      {"https://[fd00::1]/", true, "https", "fd00::1", 443},
      {"https://fd00::1/", true, "https", "fd00::1", 443},
      {"https://h:/", true, "https", "h", 443},
      {"https://:7000/", true, "https", "", 7000},
      {"frp.example.com:7000", false, "", "", 0},
      {"://h", false, "", "", 0},
  };
  for (const Case& c : cases) {
    std::optional<ProxyTarget> t = proxyTarget(c.url);
    // ASSERT ends the test on a mismatch, so the target is not read below when it is absent.
    ASSERT_EQ(t.has_value(), c.ok) << c.url;
    if (!t) continue;
    EXPECT_EQ(t->scheme, c.scheme) << c.url;
    EXPECT_EQ(t->host, c.host) << c.url;
    EXPECT_EQ(t->port, c.port) << c.url;
  }
}

TEST(ProxyRules, FromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string host, want;
  };
  // The scheme is https in every row. An empty no_proxy doesn't hide NO_PROXY, but a filled one
  // does, even when it names another host.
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
    EXPECT_EQ(proxyFromEnvironment(lookup(c.env), {"https", c.host, 443}), c.want)
        << shown << c.host;
  }
}

TEST(ProxyRules, FromWinHTTP) {
  struct Case {
    // Rows fill this by position: detected, proxies, bypass. The last two are both strings, so
    // swapping those members would still compile and change what the rows mean.
    WinHTTPSettings settings;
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
    EXPECT_EQ(proxyFromWinHTTP(c.settings, {"https", c.host, c.port}), c.want)
        << c.settings.proxies << " / " << c.settings.bypass << " / " << c.host;
}

TEST(ProxyRules, SchemesOtherThanHTTPS) {
  // libcurl: http_proxy in lower case only for http; all_proxy for any.
  EXPECT_EQ(proxyFromEnvironment(lookup({{"http_proxy", "h:1"}}), {"http", "h", 80}), "h:1");
  EXPECT_EQ(proxyFromEnvironment(lookup({{"HTTP_PROXY", "h:1"}}), {"http", "h", 80}), "");
  EXPECT_EQ(proxyFromEnvironment(lookup({{"HTTPS_PROXY", "s:1"}}), {"http", "h", 80}), "");
  // ftp has no variable of its own in the rules, so the lookup goes straight to all_proxy and
  // ALL_PROXY.
  EXPECT_EQ(proxyFromEnvironment(lookup({{"ALL_PROXY", "a:1"}}), {"ftp", "h", 21}), "a:1");
  // WinHTTP: the list's entry for the scheme, else the one for all.
  WinHTTPSettings perScheme{false, "http=h:1;https=s:2", ""};
  EXPECT_EQ(proxyFromWinHTTP(perScheme, {"http", "h", 80}), "http://h:1");
  EXPECT_EQ(proxyFromWinHTTP(WinHTTPSettings{false, "a:1", ""}, {"http", "h", 80}), "http://a:1");
}

}  // namespace platform

namespace platform {

// Whatever the system's settings, a text that is no absolute URL has no proxy.
TEST(ProxyFor, NeedsAnAbsoluteURL) {
  // The first two have no "://", and the third has nothing before it. On POSIX systems proxyFor
  // returns before it reads a variable.
  for (const char* notURL : {"frp.example.com:7000", "", "://h/"})
    EXPECT_FALSE(proxyFor(notURL).has_value()) << notURL;
}

}  // namespace platform
