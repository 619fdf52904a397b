/*
 * Checks the rules that both systems' exchanges share, by comparing exact results, error texts
 * included. URLs are parsed and resolved first, then a request is turned into a first hop and led
 * through redirects with nextHop, and last come the texts and numbers for time and size limits.
 * Most tests walk a table of cases and print the failing input. No server is needed: the single
 * httpRequest call gets a URL that cannot be parsed.
 */
#include <gtest/gtest.h>

#include "platform/http_exchange.h"

using namespace platform;

TEST(HTTP, ParseURL) {
  struct Case {
    std::string in, scheme, host;
    int port;
    std::string target;
  };
  std::vector<Case> good = {
      {"http://127.0.0.1:8080/api/v1/me", "http", "127.0.0.1", 8080, "/api/v1/me"},
      {"HTTPS://Example.COM", "https", "example.com", 443, "/"},
      {"http://h?x=1#frag", "http", "h", 80, "/?x=1"},
      {"https://h:/p#f", "https", "h", 443, "/p"},
      {"http://[::1]:9/a?b", "http", "::1", 9, "/a?b"},
  };
  for (const Case& c : good) {
    auto u = parseURL(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error().msg;
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->port, c.port) << c.in;
    EXPECT_EQ(u->target, c.target) << c.in;
  }
  EXPECT_EQ(parseURL("http://[::1]:9/").value().hostPort(), "[::1]:9");

  struct Bad {
    std::string in, msg;
  };
  // Whatever stands before the first colon counts as the scheme, so "localhost:3000/x" is refused
  // for its scheme and not for its host. Ports run from 1 to 65535, and both neighbours of that
  // range are tried.
  std::vector<Bad> bad = {
      {"/api/v1/me", "unsupported protocol scheme \"\""},
      {"ftp://h/x", "unsupported protocol scheme \"ftp\""},
      {"localhost:3000/x", "unsupported protocol scheme \"localhost\""},
      {"http:/x", "no host in URL"},
      {"http:///x", "no host in URL"},
      {"http://:80/x", "no host in URL"},
      {"http://exa mple.com/", "invalid character \" \" in URL"},
      {"http://h/\n", "invalid character \"\\n\" in URL"},
      {"http://h:0/", "invalid port \"0\""},
      {"http://h:65536/", "invalid port \"65536\""},
      {"http://h:8x/", "invalid port \"8x\""},
      {"http://user:pw@h/", "user information in URL is not supported"},
      {"http://h%2f/", "invalid host \"h%2f\""},
      {"http://[::1/", "missing ']' in host"},
  };
  for (const Bad& b : bad) {
    auto u = parseURL(b.in);
    ASSERT_FALSE(u.ok()) << b.in;
    EXPECT_EQ(u.error().msg, b.msg) << b.in;
  }
}

TEST(HTTP, ResolveURL) {
  std::string base = "http://h:1/a/b/c?q=1";
  // A relative path replaces what follows the last slash of the base path, here "c". From "/a/b/",
  // two ".." steps reach the root and further ones change nothing, so "../../../../d" gives "/d".
  // An empty or fragment-only reference keeps the base's query, while "?z" replaces it.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"https://other/x#f", "https://other/x"},
      {"//other:2/y", "http://other:2/y"},
      {"/x/./y/../z?k", "http://h:1/x/z?k"},
      {"d", "http://h:1/a/b/d"},
      {"../d/", "http://h:1/a/d/"},
      {"../../../../d", "http://h:1/d"},
      {".", "http://h:1/a/b/"},
      {"?z", "http://h:1/a/b/c?z"},
      {"", "http://h:1/a/b/c?q=1"},
      {"#top", "http://h:1/a/b/c?q=1"},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(resolveURL(base, ref), want) << ref;
  EXPECT_EQ(resolveURL("http://h", "x"), "http://h/x");
  EXPECT_EQ(resolveURL("http://h?q", "/y"), "http://h/y");
}

TEST(HTTP, RedirectRules) {
  EXPECT_TRUE(isRedirect(302, "/x"));
  EXPECT_FALSE(isRedirect(302, ""));
  // A Location alone is not enough: these statuses are not followed even with one.
  for (int s : {300, 304, 305, 306, 200, 404}) EXPECT_FALSE(isRedirect(s, "/x")) << s;

  platform::HTTPRequest r;
  r.method = "POST";
  r.url = "http://127.0.0.1:5000/api/v1/names";
  r.body = "{}";
  r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
  auto first = firstHop(r);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->sendBody);

  struct Case {
    int status;
    std::string location, method, url;
    bool body, auth;
  };
  std::vector<Case> cases = {
      {301, "/n", "GET", "http://127.0.0.1:5000/n", false, true},
      {302, "/n", "GET", "http://127.0.0.1:5000/n", false, true},
      {303, "/n", "GET", "http://127.0.0.1:5000/n", false, true},
      {307, "/n", "POST", "http://127.0.0.1:5000/n", true, true},
      {308, "n", "POST", "http://127.0.0.1:5000/api/v1/n", true, true},
      // Another host, port or scheme does not get the token.
      {307, "http://localhost:5000/n", "POST", "http://localhost:5000/n", true, false},
      {307, "http://127.0.0.1:5001/n", "POST", "http://127.0.0.1:5001/n", true, false},
      {307, "https://127.0.0.1:5000/n", "POST", "https://127.0.0.1:5000/n", true, false},
      {307, "HTTP://127.0.0.1:5000/n", "POST", "HTTP://127.0.0.1:5000/n", true, true},
  };
  for (const Case& c : cases) {
    auto next = nextHop(*first, *first, c.status, c.location);
    ASSERT_TRUE(next.ok()) << c.location;
    EXPECT_EQ(next->method, c.method) << c.status;
    EXPECT_EQ(next->url, c.url) << c.status;
    EXPECT_EQ(next->sendBody, c.body) << c.status;
    EXPECT_EQ(next->body, c.body ? "{}" : "") << c.status;
    bool auth = false;
    for (const auto& h : next->headers) auth = auth || h.first == "Authorization";
    EXPECT_EQ(auth, c.auth) << c.location;
    // Content-Type stays in every case, even where the body is dropped, so only Authorization
    // changes the count.
    EXPECT_EQ(next->headers.size(), c.auth ? 2u : 1u) << c.location;
  }

  // Away and back again: the token returns with the original origin.
  auto away = nextHop(*first, *first, 302, "http://localhost:5000/x");
  // The previous hop no longer carries the token, so it has to come from the first hop, which is
  // why nextHop takes both.
  auto back = nextHop(*away, *first, 302, "http://127.0.0.1:5000/y");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->headers.size(), 2u);

  auto bad = nextHop(*first, *first, 302, "ftp://h/x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().msg, "redirect to \"ftp://h/x\": unsupported protocol scheme \"ftp\"");
}

TEST(HTTP, TimeoutText) {
  EXPECT_EQ(timeoutText(std::chrono::seconds(20)), "timed out after 20s");
  EXPECT_EQ(timeoutText(std::chrono::milliseconds(1500)), "timed out after 1.5s");
  EXPECT_EQ(timeoutText(std::chrono::milliseconds(250)), "timed out after 0.25s");
}

TEST(HTTP, ContentLength) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> length;
    std::int64_t total;
  };
  // Progress totals are signed and -1 means unknown. UINT64_MAX converted plainly would become -1,
  // so lengths above INT64_MAX are held at INT64_MAX.
  std::vector<Case> cases = {
      {"0", 0, 0},
      {"  1048576\t", 1048576, 1048576},
      {"1000000000000", 1000000000000, 1000000000000},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"9223372036854775808", 9223372036854775808u, INT64_MAX},
      {"18446744073709551615", UINT64_MAX, INT64_MAX},
      {"18446744073709551616", UINT64_MAX, INT64_MAX},  // overflow stays at the top
      {"99999999999999999999999999", UINT64_MAX, INT64_MAX},
      {"", std::nullopt, -1},
      {" ", std::nullopt, -1},
      {"-1", std::nullopt, -1},
      {"+5", std::nullopt, -1},
      {"5 5", std::nullopt, -1},
      {"0x10", std::nullopt, -1},
      {"12, 12", std::nullopt, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseContentLength(c.value), c.length) << c.value;
    EXPECT_EQ(progressTotal(parseContentLength(c.value)), c.total) << c.value;
  }
  EXPECT_EQ(tooLargeText(1048576), "the reply is larger than 1048576 bytes");
}

// The method appears as "Post" in the message although the request says "POST".
TEST(HTTP, MalformedURLNamesMethodAndURL) {
  platform::HTTPRequest r;
  r.method = "POST";
  r.url = "/api/v1/anonymous";
  auto res = platform::httpRequest(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().msg, "Post \"/api/v1/anonymous\": unsupported protocol scheme \"\"");
}
