// The checks in order over a fake service, fake connections and a fake
// service manager: the whole road, then each link broken in turn; the
// certificate's issuer and the frp server's road through proxies and
// websocket, line by line.
#include "doctor/doctor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/printable.h"
#include "base/version.h"
#include "fake_io.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace doctor {
namespace {

const char* const kHost = "http://svc.test";
// The same instant as kDate in seconds since 1970, so by default the two clocks agree exactly.
const std::int64_t kNow = 784111777;  // the Date below
const char* const kDate = "Sun, 06 Nov 1994 08:49:37 GMT";
// The account, plan and frp fields here are the source of the texts that TheWholeRoad expects,
// such as "account e@x (a1), plan paid" and "frp.test:7000 (tcp)".
const char* const kMe =
    R"({"account":{"id":"a1","email":"e@x"},"plan":{"paid":true},)"
    R"("frp":{"server_addr":"frp.test","server_port":7000,"protocol":"tcp","auth_token":"s"}})";

// A connection whose other side answers each send with the next of its
// replies, and then closes.
class FakeConnection : public platform::TCPConnection {
 public:
  FakeConnection(std::vector<std::string> replies, std::string& sent)
      : replies_(std::move(replies)), sent_(sent) {}
  base::Err send(std::string_view bytes) override {
    sent_ += bytes;
    if (next_ < replies_.size()) pending_ += replies_[next_++];
    return std::nullopt;
  }
  base::Result<std::string> receive(size_t max) override {
    std::string piece = pending_.substr(0, max);
    pending_.erase(0, piece.size());
    return piece;  // empty: closed
  }

 private:
  std::vector<std::string> replies_;
  size_t next_ = 0;
  std::string pending_;
  std::string& sent_;
};

// The service: one reply (or failure) for GET /api/v1/me, with the issuer
// of its certificate; and the connections the checks open.
class FakeNetwork : public state::Network {
 public:
  base::Result<platform::HTTPResponse> request(const platform::HTTPRequest& r) override {
    if (r.handshakeOnly) {
      // A look at the certificate: nothing of the request goes with it.
      EXPECT_TRUE(r.headers.empty() && r.body.empty());
      looks.emplace_back(r.direct ? "direct" : "as the requests go");
      platform::HTTPResponse look;
      look.issuer = r.direct ? directIssuer : issuer;
      return look;
    }
    EXPECT_TRUE(r.issuer);
    urls.push_back(r.url);
    timeouts.push_back(r.timeout);
    if (down) return base::Error{"Get \"" + r.url + "\": connection refused"};
    if (untrusted)
      return base::Error{"Get \"" + r.url +
                         "\": SSL certificate problem: unable to get local issuer certificate"};
    platform::HTTPResponse reply;
    reply.status = status;
    reply.body = body;
    reply.date = date;
    reply.issuer = issuer;
    return reply;
  }
  base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds) override {
    auto it = refused.find(host + ":" + std::to_string(port));
    return it == refused.end() ? base::Err{} : it->second;
  }
  base::Result<std::unique_ptr<platform::TCPConnection>> open(
      const std::string& host, int port, std::chrono::milliseconds timeout) override {
    if (base::Err err = tryConnect(host, port, timeout); err.failed()) return *err;
    std::string key = host + ":" + std::to_string(port);
    return std::unique_ptr<platform::TCPConnection>(new FakeConnection(answers[key], sent[key]));
  }
  std::map<std::string, base::Err> refused;  // "host:port" that do not answer, with why
  bool down = false;
  bool untrusted = false;  // the requests fail on the certificate
  int status = 200;
  std::string body = kMe;
  std::string date = kDate;
  std::string issuer;        // as the requests see it (through the proxy, when one is set)
  std::string directIssuer;  // without the proxy
  std::map<std::string, std::vector<std::string>> answers;  // "host:port": a reply to each send
  std::map<std::string, std::string> sent;                  // "host:port": what was sent
  std::vector<std::string> urls;
  std::vector<std::chrono::milliseconds> timeouts;
  std::vector<std::string> looks;
};

// The service manager's list of background tunnels; nothing else is asked
// of it.
class Listed : public state::ServiceManager {
 public:
  explicit Listed(std::vector<std::pair<std::string, bool>> tunnels)
      : tunnels_(std::move(tunnels)) {}
  base::Result<std::vector<state::Installed>> installed() override {
    std::vector<state::Installed> out;
    for (const auto& [id, running] : tunnels_) out.push_back({id, running});
    return out;
  }
  base::Err checkInstall(const state::Background&) override { return unasked(); }
  base::Result<std::string> install(const state::Background&) override { return *unasked(); }
  std::string installNote() override { return ""; }
  base::Err requireInstalled(const std::string&) override { return unasked(); }
  base::Err list() override { return unasked(); }
  base::Err status(const std::string&) override { return unasked(); }
  base::Err follow(const std::string&) override { return unasked(); }
  base::Err uninstall(const std::string&) override { return unasked(); }

 private:
  static base::Err unasked() {
    ADD_FAILURE() << "doctor asked the service manager for more than its list";
    return base::fail("not in this test");
  }
  std::vector<std::pair<std::string, bool>> tunnels_;
};

// The real time for the checks' limits; the calendar time the world gives.
class RealTime : public state::Clock {
 public:
  explicit RealTime(std::int64_t unix) : unix_(unix) {}
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::int64_t unixTime() override { return unix_; }
  bool waitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::chrono::nanoseconds,
               const std::function<bool()>& ready) override {
    return ready();
  }

 private:
  std::int64_t unix_;
};

// One way the road looks, as the fakes give it.
struct World {
  // The defaults of this struct describe a road where every check passes, so a case changes only
  // the link it breaks.
  FakeNetwork network;
  // An empty string stands for a frpc that exits with an error.
  std::string frpcSays = base::frpVersion;
  std::vector<std::pair<std::string, bool>> tunnels;
  std::int64_t now = kNow;
  std::string target = "3000";
};

class DoctorTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    frpc_ = dir_ + "/frpc";
    ASSERT_TRUE(platform::writeFile(frpc_, "#!/bin/sh\n", 0700).ok());
    writeConfig(std::string(R"({"host":")") + kHost + R"(","token":"t"})");
  }
  void TearDown() override {
    unsetenv("HTTPS_PROXY");
    TempDir::TearDown();
  }

 public:
  // Public because the cases call it through a DoctorTest reference from inside a derived test
  // class, where protected access would not compile.
  void writeConfig(const std::string& text) {
    ASSERT_TRUE(platform::writeFile(dir_ + "/config.json", text, 0600).ok());
  }

 protected:
  // The verdicts in order, as "<verdict> <check>".
  std::vector<std::string> verdicts(World& w) {
    RealTime clock(w.now);
    fake::Processes processes;
    if (w.frpcSays.empty())
      processes.ends[frpc_] = "exit status 1";
    else
      processes.prints[frpc_] = w.frpcSays + "\n";
    BoundedNetwork network(w.network, clock);
    state::Settings s = settings();
    s.frpc = frpc_;
    state::Context& outer =
        ctx(s, w.network, processes, clock, nullptr, nullptr,
            [&w](state::Context&) { return std::make_unique<Listed>(w.tunnels); });
    state::Context c(outer, network);
    Road road{c, network, w.target, std::nullopt, std::nullopt};
    findings_ = examine(road);
    // The one tool the checks run.
    for (const std::string& call : processes.calls()) EXPECT_EQ(call, frpc_ + " -v");
    std::vector<std::string> out;
    for (const Finding& f : findings_) {
      out.push_back(std::string(verdictWord(f.verdict)) + " " + f.check);
      if (f.verdict != Verdict::kOk) {
        EXPECT_FALSE(f.todo.empty()) << f.check << ": " << f.found;
      }
    }
    return out;
  }

  const Finding& finding(const std::string& check) {
    // Gives the first match, so for a check with several lines, such as background tunnels, the
    // later ones are not reachable here.
    for (const Finding& f : findings_) {
      if (f.check == check) return f;
    }
    // Static, because a reference to it is returned. ADD_FAILURE marks the test failed but lets it
    // run on, so something must be returned.
    static const Finding none;
    ADD_FAILURE() << "no " << check;
    return none;
  }

  std::string frpc_;
  Findings findings_;
};

// Eight checks give nine lines here: the clock has a line of its own, which is absent from the
// cases where the service fails.
const std::vector<std::string> kAllOK = {
    "ok home", "ok configuration", "ok proxy",  "ok service",           "ok clock",
    "ok frpc", "ok frp server",    "ok target", "ok background tunnels"};

TEST_F(DoctorTest, TheWholeRoad) {
  World w;
  EXPECT_EQ(verdicts(w), kAllOK);
  EXPECT_EQ(finding("service").found,
            "http://svc.test answers (no TLS (http)): account e@x (a1), plan paid");
  EXPECT_EQ(finding("frp server").found, "frp.test:7000 (tcp) answers");
  EXPECT_EQ(finding("configuration").found,
            "config.json: host http://svc.test, token from config.json");
  EXPECT_EQ(w.network.urls, std::vector<std::string>{"http://svc.test/api/v1/me"});
  EXPECT_LE(w.network.timeouts.at(0), limits::kService);
}

TEST_F(DoctorTest, EachBrokenLinkFailsOnItsLine) {
  base::Err refused = base::fail("connection refused");
  // Each case lists every verdict, not just the broken one, so it also pins how a break affects
  // the other lines: without the service, the clock line goes and the frp server becomes a
  // warning.
  struct Case {
    const char* name;
    std::function<void(World&, DoctorTest&)> breakIt;
    std::vector<std::string> want;
  } cases[] = {
      {"the service does not answer",
       [&](World& w, DoctorTest&) { w.network.refused["svc.test:80"] = refused; },
       {"ok home", "ok configuration", "ok proxy", "fail service", "ok frpc", "warn frp server",
        "ok target", "ok background tunnels"}},
      {"the request fails",
       [](World& w, DoctorTest&) { w.network.down = true; },
       {"ok home", "ok configuration", "ok proxy", "fail service", "ok frpc", "warn frp server",
        "ok target", "ok background tunnels"}},
      {"the token is refused",
       [](World& w, DoctorTest&) {
         // Here the service does answer, but without account data; the verdicts must equal those
         // of a service that cannot be reached.
         w.network.status = 401;
         w.network.body = R"({"detail":"invalid token"})";
       },
       {"ok home", "ok configuration", "ok proxy", "fail service", "ok frpc", "warn frp server",
        "ok target", "ok background tunnels"}},
      {"frps is down",
       [&](World& w, DoctorTest&) { w.network.refused["frp.test:7000"] = refused; },
       {"ok home", "ok configuration", "ok proxy", "ok service", "ok clock", "ok frpc",
        "fail frp server", "ok target", "ok background tunnels"}},
      {"nothing at the target",
       [&](World& w, DoctorTest&) {
         // Both loopback addresses have to refuse, since a program listening on either one counts
         // as found.
         w.network.refused["127.0.0.1:3000"] = refused;
         w.network.refused["::1:3000"] = refused;
       },
       {"ok home", "ok configuration", "ok proxy", "ok service", "ok clock", "ok frpc",
        "ok frp server", "fail target", "ok background tunnels"}},
      // The road goes on with the defaults, as qv http would.
      {"a bad config.json",
       [](World&, DoctorTest& t) { t.writeConfig("{\"host\": "); },
       {"ok home", "fail configuration", "ok proxy", "ok service", "ok clock", "ok frpc",
        "ok frp server", "ok target", "ok background tunnels"}},
      {"the clock is off",
       [](World& w, DoctorTest&) { w.now = kNow + 90; },
       {"ok home", "ok configuration", "ok proxy", "ok service", "warn clock", "ok frpc",
        "ok frp server", "ok target", "ok background tunnels"}},
      {"frpc does not run",
       [](World& w, DoctorTest&) { w.frpcSays = ""; },
       {"ok home", "ok configuration", "ok proxy", "ok service", "ok clock", "fail frpc",
        "ok frp server", "ok target", "ok background tunnels"}},
      {"a background tunnel stopped",
       [](World& w, DoctorTest&) {
         // One running and one stopped tunnel give two lines of the same check, an ok and a
         // warning.
         w.tunnels = {{"qv-3000", true}, {"qv-8080", false}};
       },
       {"ok home", "ok configuration", "ok proxy", "ok service", "ok clock", "ok frpc",
        "ok frp server", "ok target", "ok background tunnels", "warn background tunnels"}},
  };
  for (const Case& c : cases) {
    // A fresh world for each case keeps one break from showing up in the next.
    World w;
    c.breakIt(w, *this);
    EXPECT_EQ(verdicts(w), c.want) << c.name;
    // The configuration is a file, not part of World, so the case that spoils it has to be undone
    // here.
    writeConfig(std::string(R"({"host":")") + kHost + R"(","token":"t"})");
  }
}

const char* const kSwitching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
const char* const kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

std::string meWith(const std::string& protocol) {
  std::string me = kMe;
  size_t at = me.find("\"tcp\"");
  return me.replace(at, 5, "\"" + protocol + "\"");
}

// The frp server's line: straight to it, through frpc's proxy (HTTP
// CONNECT, SOCKS5, one the doctor cannot speak) and over websocket.
TEST_F(DoctorTest, TheFrpServerAsFrpcReachesIt) {
  const std::string socksOK("\x05\x00\x00\x01\x7f\x00\x00\x01\x1b\x58", 10);
  struct Case {
    const char* name;
    const char* proxy;  // HTTPS_PROXY, or empty
    const char* protocol;
    std::vector<std::string> answers;  // the replies of frp.test:7000 or of the proxy
    Verdict want;
    std::string found;
    std::string todoHas;
    std::string sent;  // what went to frp.test:7000 or the proxy
  } cases[] = {
      {"websocket, straight",
       "",
       "websocket",
       {kSwitching},
       Verdict::kOk,
       "frp.test:7000 (websocket) takes the websocket upgrade at /~!frp (101 Switching Protocols)",
       "",
       "GET /~!frp HTTP/1.1\r\nHost: frp.test:7000\r\nUpgrade: websocket\r\nConnection: "
       "Upgrade\r\nSec-WebSocket-Key: cXYgZG9jdG9yIGxvb2tzIQ==\r\nOrigin: "
       "http://frp.test:7000\r\nSec-WebSocket-Version: 13\r\n\r\n"},
      {"websocket, something else answers",
       "",
       "websocket",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
       Verdict::kFail,
       "frp.test:7000 (websocket) refused the websocket upgrade at /~!frp: 404 Not Found",
       "something other than an frp server that takes websocket answers at frp.test:7000",
       ""},
      {"websocket, no answer",
       "",
       "websocket",
       {},
       Verdict::kFail,
       "frp.test:7000 (websocket) gave no answer to the websocket upgrade at /~!frp: the "
       "connection was closed",
       "something other than an frp server",
       ""},
      {"websocket, not HTTP",
       "",
       "websocket",
       {"SSH-2.0-OpenSSH_9.2\r\n\r\n"},
       Verdict::kFail,
       "frp.test:7000 (websocket) gave no answer to the websocket upgrade at /~!frp: the answer "
       "is not HTTP",
       "something other than an frp server",
       ""},
      {"websocket, a status that is none",
       "",
       "websocket",
       {"HTTP/1.1 034 Switching\r\n\r\n"},
       Verdict::kFail,
       "frp.test:7000 (websocket) gave no answer to the websocket upgrade at /~!frp: the answer "
       "has no status",
       "something other than an frp server",
       ""},
      {"CONNECT, with the proxy's password",
       "http://u:p%40ss@proxy.test:3128",
       "tcp",
       {kEstablished},
       Verdict::kOk,
       "frp.test:7000 (tcp) answers through http://proxy.test:3128 (CONNECT: 200 Connection "
       "established)",
       "",
       "CONNECT frp.test:7000 HTTP/1.1\r\nHost: frp.test:7000\r\nUser-Agent: "
       "Mozilla/5.0\r\nProxy-Authorization: Basic dTpwQHNz\r\n\r\n"},
      {"CONNECT, then websocket",
       "http://proxy.test:3128",
       "websocket",
       {kEstablished, kSwitching},
       Verdict::kOk,
       "frp.test:7000 (websocket) through http://proxy.test:3128 (CONNECT: 200 Connection "
       "established) takes the websocket upgrade at /~!frp",
       "",
       "CONNECT frp.test:7000 HTTP/1.1\r\nHost: frp.test:7000\r\nUser-Agent: "
       "Mozilla/5.0\r\n\r\nGET /~!frp HTTP/1.1\r\n"},
      {"CONNECT, the proxy wants a password",
       "http://proxy.test:3128",
       "tcp",
       {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"},
       Verdict::kFail,
       "frp.test:7000 (tcp) through http://proxy.test:3128: the proxy answered CONNECT with 407 "
       "Proxy Authentication Required",
       "give them in its URL (http://user:password@host:port) in HTTPS_PROXY",
       ""},
      {"CONNECT, the proxy forbids the port",
       "http://proxy.test:3128",
       "tcp",
       {"HTTP/1.1 403 Forbidden\r\n\r\n"},
       Verdict::kFail,
       "frp.test:7000 (tcp) through http://proxy.test:3128: the proxy answered CONNECT with 403 "
       "Forbidden",
       "ask the proxy's administrator to let CONNECT to port 7000 through, or leave frp.test out "
       "of the proxy (no_proxy)",
       ""},
      {"SOCKS5",
       "socks5://proxy.test:3128",
       "tcp",
       {std::string("\x05\x00", 2), socksOK},
       Verdict::kOk,
       "frp.test:7000 (tcp) answers through socks5://proxy.test:3128 (SOCKS5 connected)",
       "",
       std::string("\x05\x01\x00\x05\x01\x00\x03\x08"
                   "frp.test\x1b\x58",
                   16)},
      {"SOCKS5 with a user and password",
       "socks5://u:pw@proxy.test:3128",
       "tcp",
       {std::string("\x05\x02"), std::string("\x01\x00", 2), socksOK},
       Verdict::kOk,
       "frp.test:7000 (tcp) answers through socks5://proxy.test:3128 (SOCKS5 connected)",
       "",
       std::string("\x05\x02\x00\x02\x01\x01u\x02pw\x05\x01\x00\x03\x08"
                   "frp.test\x1b\x58",
                   25)},
      {"SOCKS5, then websocket",
       "socks5://proxy.test:3128",
       "websocket",
       {std::string("\x05\x00", 2), std::string("\x05\x00\x00\x03\x01p\x00\x01", 8) + kSwitching},
       Verdict::kOk,
       "frp.test:7000 (websocket) through socks5://proxy.test:3128 (SOCKS5 connected) takes the "
       "websocket upgrade at /~!frp",
       "",
       ""},
      {"SOCKS5, refused",
       "socks5://proxy.test:3128",
       "tcp",
       {std::string("\x05\x00", 2), std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
       Verdict::kFail,
       "frp.test:7000 (tcp) through socks5://proxy.test:3128: SOCKS5: the proxy refused: "
       "connection refused",
       "check the proxy's address, user and password in HTTPS_PROXY",
       ""},
      {"an https proxy: only that it answers",
       "https://proxy.test:3128",
       "tcp",
       {},
       Verdict::kOk,
       "frp.test:7000 (tcp): frpc goes through https://proxy.test:3128, which answers (qv does "
       "not speak TLS to a proxy, so the server itself is not tried past it)",
       "",
       ""},
  };
  for (const Case& c : cases) {
    World w;
    w.network.body = meWith(c.protocol);
    std::string key = *c.proxy ? "proxy.test:3128" : "frp.test:7000";
    w.network.answers[key] = c.answers;
    if (*c.proxy) setenv("HTTPS_PROXY", c.proxy, 1);
    verdicts(w);
    unsetenv("HTTPS_PROXY");
    const Finding& f = finding("frp server");
    EXPECT_EQ(f.verdict, c.want) << c.name;
    EXPECT_EQ(f.found, c.found) << c.name;
    EXPECT_NE(f.todo.find(c.todoHas), std::string::npos) << c.name << ": " << f.todo;
    EXPECT_EQ(w.network.sent[key].substr(0, c.sent.size()), c.sent) << c.name;
    EXPECT_EQ(f.found.find("u:p"), std::string::npos) << "the proxy's password shown";
  }
}

// The service's line names who issued its certificate, and a proxy that
// shows another certificate than the service's own as a TLS-intercepting
// one; the looks at the certificate send nothing of the request.
TEST_F(DoctorTest, TheCertificatesIssuer) {
  struct Case {
    const char* name;
    bool proxy;
    bool untrusted;
    const char* issuer;
    const char* directIssuer;
    std::vector<std::string> want;
    std::vector<std::string> looks;
    std::string found;  // the first service line's
    std::string todoHas;
  } cases[] = {
      {"trusted",
       false,
       false,
       "US, Example CA",
       "",
       {"ok service", "ok clock"},
       {},
       "https://svc.test answers (certificate trusted, issued by US, Example CA): account e@x "
       "(a1), plan paid",
       ""},
      {"not trusted",
       false,
       true,
       "Someone",
       "",
       {"fail service"},
       {"as the requests go"},
       "the certificate of https://svc.test is not trusted (issued by Someone): Get "
       "\"https://svc.test/api/v1/me\": SSL certificate problem: unable to get local issuer "
       "certificate",
       "check the address in QV_HOST"},
      {"the issuer's text escaped",
       false,
       false,
       "Evil\x1b]0;title\x07 CA",
       "",
       {"ok service", "ok clock"},
       {},
       "https://svc.test answers (certificate trusted, issued by Evil\\x1b]0;title\\a CA): "
       "account e@x (a1), plan paid",
       ""},
      {"through a proxy that passes TLS on",
       true,
       false,
       "Example CA",
       "Example CA",
       {"ok service", "ok clock"},
       {"direct"},
       "https://svc.test answers (certificate trusted, issued by Example CA, through "
       "http://proxy.test:3128): account e@x (a1), plan paid",
       ""},
      {"through a proxy that intercepts, trusted",
       true,
       false,
       "Corp Inspection CA",
       "Example CA",
       {"ok service", "warn service", "ok clock"},
       {"direct"},
       "https://svc.test answers (certificate trusted, issued by Corp Inspection CA, through "
       "http://proxy.test:3128): account e@x (a1), plan paid",
       ""},
      {"through a proxy, not trusted either way",
       true,
       true,
       "Someone",
       "Someone",
       {"fail service"},
       {"as the requests go", "direct"},
       "the certificate of https://svc.test is not trusted, through the proxy "
       "http://proxy.test:3128 as without it (issued by Someone both ways): Get "
       "\"https://svc.test/api/v1/me\": SSL certificate problem: unable to get local issuer "
       "certificate",
       "check the address in QV_HOST"},
      {"through a proxy that intercepts, not trusted",
       true,
       true,
       "Corp Inspection CA",
       "Example CA",
       {"fail service"},
       {"as the requests go", "direct"},
       "the certificate of https://svc.test is not trusted through the proxy "
       "http://proxy.test:3128, which shows one issued by Corp Inspection CA (without the "
       "proxy: Example CA): http://proxy.test:3128 is most likely a TLS-intercepting proxy: Get "
       "\"https://svc.test/api/v1/me\": SSL certificate problem: unable to get local issuer "
       "certificate",
       "add the proxy's root certificate (Corp Inspection CA) to the system's trusted "
       "certificates (or SSL_CERT_FILE), or turn off its TLS inspection for https://svc.test, "
       "or leave svc.test out of the proxy (no_proxy)"},
  };
  for (const Case& c : cases) {
    writeConfig(R"({"host":"https://svc.test","token":"t"})");
    World w;
    w.network.untrusted = c.untrusted;
    w.network.issuer = c.issuer;
    w.network.directIssuer = c.directIssuer;
    w.network.answers["proxy.test:3128"] = {kEstablished};
    if (c.proxy) setenv("HTTPS_PROXY", "http://proxy.test:3128", 1);
    std::vector<std::string> service;
    for (const std::string& v : verdicts(w)) {
      if (v.find(" service") != std::string::npos || v.find(" clock") != std::string::npos)
        service.push_back(v);
    }
    unsetenv("HTTPS_PROXY");
    EXPECT_EQ(service, c.want) << c.name;
    EXPECT_EQ(w.network.looks, c.looks) << c.name;
    const Finding& f = finding("service");
    EXPECT_EQ(base::printable(f.found), c.found) << c.name;
    EXPECT_NE(f.todo.find(c.todoHas), std::string::npos) << c.name << ": " << f.todo;
  }
}

TEST_F(DoctorTest, AnInterceptingProxyIsNamedWhenTrusted) {
  writeConfig(R"({"host":"https://svc.test","token":"t"})");
  World w;
  w.network.issuer = "Corp Inspection CA";
  w.network.directIssuer = "Example CA";
  w.network.answers["proxy.test:3128"] = {kEstablished};
  setenv("HTTPS_PROXY", "http://proxy.test:3128", 1);
  verdicts(w);
  unsetenv("HTTPS_PROXY");
  const Finding* intercepts = nullptr;
  for (const Finding& f : findings_) {
    if (f.check == "service" && f.verdict == Verdict::kWarn) intercepts = &f;
  }
  ASSERT_NE(intercepts, nullptr);
  EXPECT_EQ(intercepts->found,
            "http://proxy.test:3128 is a TLS-intercepting proxy: through it the certificate of "
            "https://svc.test is issued by Corp Inspection CA, without it by Example CA (this "
            "machine trusts the proxy's root certificate)");
  EXPECT_EQ(intercepts->todo,
            "nothing, if the network means to inspect TLS; else turn off its TLS inspection for "
            "https://svc.test, or leave svc.test out of the proxy (no_proxy)");
}

TEST_F(DoctorTest, AServiceOnIPv6OnlyIsNamed) {
  World w;
  // Only the IPv4 loopback refuses; "::1" is not in the map and therefore answers.
  w.network.refused["127.0.0.1:3000"] = base::fail("connection refused");
  // Called for its effect: it fills the findings that the next line reads.
  verdicts(w);
  EXPECT_EQ(finding("target").todo, "qv http [::1]:3000");
}

}  // namespace
}  // namespace doctor
