// The checks in order over a fake service, fake connections and a fake
// service manager: the whole road, then each link broken in turn.
#include "doctor/doctor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/version.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace doctor {
namespace {

const char* const kHost = "http://svc.test";
const std::int64_t kNow = 784111777;  // the Date below
const char* const kDate = "Sun, 06 Nov 1994 08:49:37 GMT";
const char* const kMe =
    R"({"account":{"id":"a1","email":"e@x"},"plan":{"paid":true},)"
    R"("frp":{"server_addr":"frp.test","server_port":7000,"protocol":"tcp","auth_token":"s"}})";

// The service: one reply (or failure) for GET /api/v1/me.
class FakeNetwork : public state::Network {
 public:
  base::Result<platform::HTTPResponse> request(const platform::HTTPRequest& r) override {
    urls.push_back(r.url);
    timeouts.push_back(r.timeout);
    if (down) return base::Error{"Get \"" + r.url + "\": connection refused"};
    platform::HTTPResponse reply;
    reply.status = status;
    reply.body = body;
    reply.date = date;
    return reply;
  }
  base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds) override {
    auto it = refused.find(host + ":" + std::to_string(port));
    return it == refused.end() ? base::Err{} : it->second;
  }
  std::map<std::string, base::Err> refused;  // "host:port" that do not answer, with why
  bool down = false;
  int status = 200;
  std::string body = kMe;
  std::string date = kDate;
  std::vector<std::string> urls;
  std::vector<std::chrono::milliseconds> timeouts;
};

class NoProcesses : public state::Processes {
 public:
  base::Result<std::unique_ptr<state::Child>> start(const std::string&,
                                                    const std::vector<std::string>&,
                                                    platform::ChildOutput) override {
    return base::Error{"no processes here"};
  }
  base::Result<platform::ExitResult> run(const std::string&, const std::vector<std::string>&,
                                         platform::Output) override {
    return base::Error{"no processes here"};
  }
  base::Result<std::string> output(const std::string&, const std::vector<std::string>&) override {
    return base::Error{"no processes here"};
  }
  base::Result<std::string> selfPath() override { return base::Error{"no processes here"}; }
};

class RealTime : public state::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::int64_t unixTime() override { return kNow; }
  bool waitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::chrono::nanoseconds,
               const std::function<bool()>& ready) override {
    return ready();
  }
};

// One way the road looks, as the fakes give it.
struct World {
  FakeNetwork network;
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

 public:
  void writeConfig(const std::string& text) {
    ASSERT_TRUE(platform::writeFile(dir_ + "/config.json", text, 0600).ok());
  }

 protected:
  // The verdicts in order, as "<verdict> <check>".
  std::vector<std::string> verdicts(World& w) {
    RealTime clock;
    NoProcesses processes;
    BoundedNetwork network(w.network, clock);
    state::Settings s = settings();
    s.frpc = frpc_;
    state::Context& c = ctx(s, network, processes, clock);
    Road road{
        c,
        network,
        [&](const std::string& program, const std::vector<std::string>& args,
            std::chrono::milliseconds) -> base::Result<std::string> {
          EXPECT_EQ(program, frpc_);
          EXPECT_EQ(args, std::vector<std::string>{"-v"});
          if (w.frpcSays.empty()) return base::Error{"exit status 1"};
          return w.frpcSays + "\n";
        },
        [&]() -> base::Result<std::vector<std::pair<std::string, bool>>> { return w.tunnels; },
        [&] { return w.now; },
        w.target,
        std::nullopt,
        std::nullopt};
    findings_ = examine(road);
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
    for (const Finding& f : findings_) {
      if (f.check == check) return f;
    }
    static const Finding none;
    ADD_FAILURE() << "no " << check;
    return none;
  }

  std::string frpc_;
  Findings findings_;
};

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
  EXPECT_LE(w.network.timeouts.at(0), limits::kRequest);
}

TEST_F(DoctorTest, EachBrokenLinkFailsOnItsLine) {
  base::Err refused = base::fail("connection refused");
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
         w.tunnels = {{"qv-3000", true}, {"qv-8080", false}};
       },
       {"ok home", "ok configuration", "ok proxy", "ok service", "ok clock", "ok frpc",
        "ok frp server", "ok target", "ok background tunnels", "warn background tunnels"}},
  };
  for (const Case& c : cases) {
    World w;
    c.breakIt(w, *this);
    EXPECT_EQ(verdicts(w), c.want) << c.name;
    writeConfig(std::string(R"({"host":")") + kHost + R"(","token":"t"})");
  }
}

TEST_F(DoctorTest, AServiceOnIPv6OnlyIsNamed) {
  World w;
  w.network.refused["127.0.0.1:3000"] = base::fail("connection refused");
  verdicts(w);
  EXPECT_EQ(finding("target").todo, "qv http [::1]:3000");
}

}  // namespace
}  // namespace doctor
