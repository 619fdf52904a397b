/*
 * Drives route() directly, with a hub holding one recorded exchange and no network server.
 * Requests made through the fixture's ask() carry a valid Host and secret header, so their
 * statuses come from the routes; those built by hand leave the header out to test the way in. The
 * steps of the long test share one store, so their order matters.
 */
#include "inspect/api.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace inspect {

namespace {

struct Fixture {
  // Declared before `hub`, which is constructed from it: members are built in this order and
  // destroyed in reverse.
  boost::asio::io_context io;
  Hub hub{io};
  Fixture() {
    hub.secret = "s3cret";
    hub.port = 4040;
    hub.targetHost = "127.0.0.1";
    hub.targetPort = "9";
    Exchange e;
    e.method = "GET";
    e.path = "/a";
    // A sensitive header, so that the plain and the revealed output differ.
    e.request.headers = {{"Cookie", "sid=1"}};
    e.status = 200;
    e.done = true;
    hub.store.add(e);
  }
  // (hub stays the same between calls, so what one request changes the next one sees.)
  Reply ask(const std::string& method, const std::string& target, const std::string& body = "") {
    return route(
        hub,
        Request{method, target, {{"Host", "127.0.0.1:4040"}, {"X-Qv-Secret", "s3cret"}}, body});
  }
};

}  // namespace

TEST(Api, Routes) {
  Fixture f;
  EXPECT_EQ(f.ask("GET", "/api/requests").status, 200);
  json::Value one = *json::parse(f.ask("GET", "/api/requests/1").body);
  EXPECT_EQ(one["path"], "/a");
  // Hidden by default; the same header comes back as "sid=1" with reveal=1.
  EXPECT_EQ(one["request"]["headers"][0][1], "(hidden)");
  EXPECT_EQ(
      (*json::parse(f.ask("GET", "/api/requests/1?reveal=1").body))["request"]["headers"][0][1],
      "sid=1");
  EXPECT_EQ(f.ask("GET", "/api/requests/2").status, 404);
  // The letter makes the id parse as 0, which finds nothing.
  EXPECT_EQ(f.ask("GET", "/api/requests/x1").status, 404);
  EXPECT_EQ(f.ask("PUT", "/api/requests").status, 405);
  EXPECT_EQ(f.ask("GET", "/api/requests/1/replay").status, 405);
  // Not recorded whole: nothing to send again.
  EXPECT_EQ(f.ask("POST", "/api/requests/1/replay").status, 409);
  // The space in the edited path is refused as bad input, hence 400 and not the 409 above.
  EXPECT_EQ(f.ask("POST", "/api/requests/1/replay", "{\"path\":\"a b\"}").status, 400);
  EXPECT_EQ(f.ask("GET", "/nothing").status, 404);
  Reply har = f.ask("GET", "/api/requests.har?ids=1");
  EXPECT_EQ((*json::parse(har.body))["log"]["entries"].size(), 1u);
  // An id that matches nothing gives a valid export with no entries, not an error.
  EXPECT_EQ((*json::parse(f.ask("GET", "/api/requests.har?ids=7").body))["log"]["entries"].size(),
            0u);
  // Comes after the lookups of exchange 1, because it empties the store.
  EXPECT_EQ(f.ask("DELETE", "/api/requests").status, 204);
  EXPECT_EQ(f.ask("GET", "/api/requests").body, "{\"requests\":[]}");
  // Without the secret nothing, not even the page; with it, the cookie.
  EXPECT_EQ(route(f.hub, Request{"GET", "/", {{"Host", "127.0.0.1:4040"}}, ""}).status, 403);
  Reply enter = route(f.hub, Request{"GET", "/?secret=s3cret", {{"Host", "localhost:4040"}}, ""});
  EXPECT_EQ(enter.status, 303);
  EXPECT_EQ(enter.headers,
            (std::vector<Header>{
                {"Set-Cookie", "qv_secret_4040=s3cret; Path=/; HttpOnly; SameSite=Strict"},
                {"Location", "/"}}));
  Reply page = f.ask("GET", "/");
  EXPECT_EQ(page.type, "text/html; charset=utf-8");
  // A mark left in the page would mean its script has no usable secret there.
  EXPECT_EQ(page.body.find(kSecretMark), std::string::npos);
}

TEST(Api, PageCarriesTheSecret) {
  EXPECT_EQ(pageFor("abc").find(kSecretMark), std::string::npos);
  EXPECT_NE(pageFor("abc").find("abc"), std::string::npos);
}

}  // namespace inspect
