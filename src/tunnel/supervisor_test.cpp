// The supervisor's loop, run in process over a fake service, a fake frpc
// and a clock whose waits end at once.
#include "tunnel/supervisor.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "captured.h"
#include "platform/dir_lock.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace tunnel {

namespace {

using std::chrono::seconds;

// A clock whose waits return at once: each is recorded, the time moves on
// by it, and a stop notice can be posted during the N-th.
class FakeClock : public state::Clock {
 public:
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  std::int64_t unixTime() override { return 1767225600; }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ += d;
  }
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable&,
               std::chrono::nanoseconds delay, const std::function<bool()>& ready) override {
    waits.push_back(std::chrono::duration_cast<seconds>(delay).count());
    advance(delay);
    if (static_cast<int>(waits.size()) == stopAtWait) {
      lock.unlock();  // as a real wait lets the notice in
      stops->post();
      lock.lock();
    }
    return ready();
  }

  std::vector<long> waits;  // in seconds
  int stopAtWait = 0;       // 0: never
  StopQueue* stops = nullptr;

 private:
  std::mutex mu_;
  std::chrono::steady_clock::time_point now_{};
};

// The service: canned replies by "METHOD path", the last one repeated, and
// a stop notice posted while the N-th request is out.
class FakeNetwork : public state::Network {
 public:
  base::Result<platform::HTTPResponse> request(const platform::HTTPRequest& r) override {
    std::string path = r.url.substr(std::string(kHost).size());
    std::string key = r.method + " " + path;
    requests.push_back(key);
    if (key == "POST /api/v1/names") offers.push_back(r.body);
    if (static_cast<int>(requests.size()) == stopAtRequest) stops->post();
    std::deque<platform::HTTPResponse>& queue = replies[key];
    if (queue.empty()) return platform::HTTPResponse{404, "", std::nullopt, "", ""};
    platform::HTTPResponse reply = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return reply;
  }
  // The target answers at once.
  base::Err tryConnect(const std::string&, int, std::chrono::milliseconds) override {
    return std::nullopt;
  }

  static constexpr const char* kHost = "http://service.test";
  std::map<std::string, std::deque<platform::HTTPResponse>> replies;
  std::vector<std::string> requests;
  std::vector<std::string> offers;  // the bodies of POST /api/v1/names, in order
  int stopAtRequest = 0;            // 0: never
  StopQueue* stops = nullptr;
};

// One run of the fake frpc: how long it runs and how it ends, or that it
// cannot be started.
struct FakeRun {
  long ranSeconds = 1;
  std::string exit;  // empty: status 0
  bool cannotStart = false;
  std::string output = "";   // what it writes on standard output, before it ends
  bool untilKilled = false;  // it ends only when killed, with "signal: killed"
};

// It ends (and its clock moves on) once its output has been read, as a
// process closes its pipes when it ends.
class FakeChild : public state::Child {
 public:
  FakeChild(FakeClock& clock, FakeRun run) : clock_(clock), run_(std::move(run)) {}
  base::Err wait() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return outputEnded_; });
    clock_.advance(seconds(run_.ranSeconds));
    if (killed_ && run_.untilKilled) return base::fail("signal: killed");
    if (run_.exit.empty()) return std::nullopt;
    return base::fail(run_.exit);
  }
  base::Err interrupt() override { return kill(); }
  base::Err kill() override {
    std::lock_guard<std::mutex> lock(mu_);
    killed_ = true;
    cv_.notify_all();
    return std::nullopt;
  }
  size_t read(platform::Stream stream, char* buf, size_t size) override {
    if (stream == platform::Stream::kErr) return 0;
    std::unique_lock<std::mutex> lock(mu_);
    if (sent_ < run_.output.size()) {
      size_t n = std::min(size, run_.output.size() - sent_);
      run_.output.copy(buf, n, sent_);
      sent_ += n;
      return n;
    }
    if (run_.untilKilled) cv_.wait(lock, [this] { return killed_; });
    outputEnded_ = true;
    cv_.notify_all();
    return 0;
  }

 private:
  FakeClock& clock_;
  FakeRun run_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t sent_ = 0;           // under mu_
  bool outputEnded_ = false;  // under mu_
  bool killed_ = false;       // under mu_
};

// frpc's runs in order; once they are used up frpc cannot be started.
class FakeProcesses : public state::Processes {
 public:
  explicit FakeProcesses(FakeClock& clock) : clock_(clock) {}
  base::Result<std::unique_ptr<state::Child>> start(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    platform::ChildOutput) override {
    starts.push_back(program + " " + args.at(0));
    configSeen.push_back(platform::readFile(args.at(1)).ok());
    if (runs.empty() || runs.front().cannotStart)
      return base::Error{"exec " + program + ": no such file"};
    FakeRun run = runs.front();
    runs.pop_front();
    return std::unique_ptr<state::Child>(new FakeChild(clock_, run));
  }
  base::Result<platform::ExitResult> run(const std::string& program,
                                         const std::vector<std::string>&,
                                         platform::Output) override {
    return base::Error{"exec " + program + ": no such file"};
  }
  base::Result<std::string> output(const std::string& program,
                                   const std::vector<std::string>&) override {
    return base::Error{"exec " + program + ": no such file"};
  }
  base::Result<std::string> selfPath() override { return base::Error{"not in this test"}; }

  std::deque<FakeRun> runs;
  std::vector<std::string> starts;
  std::vector<bool> configSeen;  // whether frpc's file was there at each start

 private:
  FakeClock& clock_;
};

platform::HTTPResponse reply(int status, std::string body) {
  return platform::HTTPResponse{status, std::move(body), std::nullopt, "", ""};
}

const char* const kMe =
    R"({"account":{"id":"a1","email":"e@x"},"plan":{"paid":true},)"
    R"("frp":{"server_addr":"frp.test","server_port":7000,"protocol":"wss","auth_token":"s"}})";
const char* const kName =
    R"({"name":"calm-river","url":"https://calm-river.example","kind":"random"})";
const char* const kBanner =
    "quorvelane: https://calm-river.example \u2192 http://127.0.0.1:3000\nPress Ctrl-C to stop.\n";

struct Row {
  const char* name;
  std::vector<platform::HTTPResponse> me;     // GET /api/v1/me in turn; kMe when empty
  std::vector<platform::HTTPResponse> names;  // POST /api/v1/names in turn; kName when empty
  std::vector<FakeRun> runs;
  int stopAtWait, stopAtRequest;
  // What the run did:
  std::vector<long> waits;  // seconds, retry and restart waits in order
  size_t starts;            // frpc starts tried
  std::string error;        // empty: it ended with no error
  bool banner;
  std::vector<std::string> logs;           // after "qv: "
  std::vector<std::string> requests = {};  // "METHOD path" in order; not looked at when empty
  std::string frpcOut = "";                // frpc's lines passed on after the banner
  std::vector<std::string> offers = {};    // POST /api/v1/names's bodies; not looked at when empty
};

const std::string kDown = "frpc stopped (exit status 3); restarting in ";
const std::string kBackUp = "tunnel back up: https://calm-river.example";

const std::string kGet = "GET /api/v1/me", kPost = "POST /api/v1/names";
const std::string kAnyName = R"({"fallback_random":true})";
const std::string kCalmRiver = R"({"fallback_random":true,"name":"calm-river"})";

// frpc's log lines as its console writer colours them, and as qv passes on
// the warnings.
const std::string kInfo = "\x1b[1;34m2025-01-02 03:04:05.678 [I] [client/service.go:1] ";
const std::string kWarn = "\x1b[0m\x1b[1;33m2025-01-02 03:04:05.678 [W] [client/control.go:1] ";
const std::string kWarnShown = "2025-01-02 03:04:05.678 [W] [client/control.go:1] ";
const std::string kProxyUp = kInfo + "[calm-river] start proxy success\n";
const std::string kReady = "ready: https://calm-river.example (frpc connected in 0 ms)";
const std::string kRefused = kWarn + "[calm-river] start error: ";
const std::string kRefusedShown = kWarnShown + "[calm-river] start error: ";
const std::string kUnreachable =
    "cannot reach the frp server at frp.test:7000 (no proxy): dial tcp 1.2.3.4:7000: i/o timeout";
const std::string kRefreshing =
    "the frp server refused frpc's login 3 times (user \"u\" is not the frp user of this "
    "account): fetching the account again";
const std::string kLoginRefused =
    kWarn + "connect to server error: user \"u\" is not the frp user of this account\n";
const std::string kLoginRefusedShown =
    kWarnShown + "connect to server error: user \"u\" is not the frp user of this account\n";

std::string retry(const std::string& why, const char* delay) {
  return why + "; trying again in " + delay;
}

const Row kRows[] = {
    {"exits back off 1, 2, 4 s",
     {},
     {},
     {{1, "exit status 3"}, {1, "exit status 3"}, {1, "exit status 3"}},
     3,
     0,
     {1, 2, 4},
     3,
     "",
     true,
     {kDown + "1s", kBackUp, kDown + "2s", kBackUp, kDown + "4s"},
     // Each cycle reserves the name again.
     {kGet, kPost, kGet, kPost, kGet, kPost}},
    {"each cycle offers the name the first one was given",
     {},
     {},
     {{1, "exit status 3"}, {1, ""}, {1, "exit status 3"}},
     3,
     0,
     {1, 2, 4},
     3,
     "",
     true,
     {kDown + "1s", kBackUp, "frpc stopped (<nil>); restarting in 2s", kBackUp, kDown + "4s"},
     {kGet, kPost, kGet, kPost, kGet, kPost},
     "",
     {kAnyName, kCalmRiver, kCalmRiver}},
    {"a run longer than 120 s sets the delay back to 1 s",
     {},
     {},
     {{1, "exit status 3"}, {1, "exit status 3"}, {121, "exit status 3"}, {120, "exit status 3"}},
     4,
     0,
     {1, 2, 1, 2},
     4,
     "",
     true,
     {kDown + "1s", kBackUp, kDown + "2s", kBackUp, kDown + "1s", kBackUp, kDown + "2s"}},
    {"a stop during a wait means no restart",
     {},
     {},
     {{5, ""}, {1, ""}},
     1,
     0,
     {1},
     1,
     "",
     true,
     {"frpc stopped (<nil>); restarting in 1s"},
     {kGet, kPost}},
    {"a stop during reservation means no banner and no file",
     {},
     {},
     {{1, ""}},
     0,
     2,  // POST /api/v1/names
     {},
     0,
     "",
     false,
     {},
     {kGet, kPost}},
    {"frpc that cannot start means its file is removed",
     {},
     {},
     {{0, "", true}},
     0,
     0,
     {},
     1,
     "start frpc: exec /opt/frpc: no such file",
     true,
     {}},
    {"the service's failures are retried after 1, 2, 4 ... s, each time from the GET",
     {reply(503, "<html>down</html>"), reply(503, "x"), reply(200, kMe)},
     {reply(429, R"({"detail":"busy"})"), reply(408, ""), reply(502, ""), reply(200, kName)},
     {{1, "exit status 3"}},
     6,
     0,
     {1, 2, 4, 8, 16, 1},
     1,
     "",
     true,
     {retry("HTTP 503", "1s"), retry("HTTP 503", "2s"), retry("busy", "4s"),
      retry("HTTP 408", "8s"), retry("HTTP 502", "16s"), kDown + "1s"},
     {kGet, kGet, kGet, kPost, kGet, kPost, kGet, kPost, kGet, kPost}},
    {"the retry delay stops growing at 32 s, and a stop ends the wait: no banner, no frpc",
     {reply(429, "")},
     {},
     {{1, ""}},
     8,
     0,
     {1, 2, 4, 8, 16, 32, 32, 32},
     0,
     "",
     false,
     {retry("HTTP 429", "1s"), retry("HTTP 429", "2s"), retry("HTTP 429", "4s"),
      retry("HTTP 429", "8s"), retry("HTTP 429", "16s"), retry("HTTP 429", "32s"),
      retry("HTTP 429", "32s"), retry("HTTP 429", "32s")},
     {kGet, kGet, kGet, kGet, kGet, kGet, kGet, kGet}},
    {"ready once the proxy has started, and again after frpc's own reconnection",
     {},
     {},
     {{1, "exit status 3", false,
       kInfo + "try to connect to server...\n" + kInfo + "login to server success\n" + kProxyUp +
           kWarn + "heartbeat timeout\n" + kInfo + "try to connect to server...\n" + kInfo +
           "login to server success\n" + kProxyUp}},
     1,
     0,
     {1},
     1,
     "",
     true,
     {kReady, kReady, kDown + "1s"},
     {},
     kWarnShown + "heartbeat timeout\n"},
    {"a refused tunnel is told once, control characters escaped, with the limit's hint",
     {},
     {},
     {{1, "exit status 3", false,
       kRefused + "tunnel limit reached: 1 online of 1\x1b]0;x\x07\r\n" + kRefused +
           "tunnel limit reached: 1 online of 1\x1b]0;x\x07\n"}},
     1,
     0,
     {1},
     1,
     "",
     true,
     {"the frp server refused the tunnel: tunnel limit reached: 1 online of 1\\x1b]0;x\\a",
      "the plan's tunnels are all online elsewhere: qv status shows what is online", kDown + "1s"},
     {},
     kRefusedShown + "tunnel limit reached: 1 online of 1\\x1b]0;x\\a\n" + kRefusedShown +
         "tunnel limit reached: 1 online of 1\\x1b]0;x\\a\n"},
    {"three refused logins in a row end frpc; the next cycle fetches the account again",
     {},
     {},
     {{1, "", false,
       kLoginRefused + kWarn + "connect to server error: dial tcp 1.2.3.4:7000: i/o timeout\n" +
           kLoginRefused + kLoginRefused + kLoginRefused,
       true},
      {1, "exit status 3"}},
     2,
     0,
     {1, 2},
     2,
     "",
     true,
     {kUnreachable, kRefreshing,
      "frpc stopped (the frp server refused its login); restarting in 1s", kBackUp, kDown + "2s"},
     {kGet, kPost, kGet, kPost},
     kLoginRefusedShown + kWarnShown +
         "connect to server error: dial tcp 1.2.3.4:7000: i/o timeout\n" + kLoginRefusedShown +
         kLoginRefusedShown + kLoginRefusedShown},
};

class SupervisorTest : public TempDir {
 protected:
  // A run that names the fake service and frpc; its output goes to `out`.
  state::Context& fakeRun(state::Network& network, state::Processes& processes, state::Clock& clock,
                          state::Context::Writer out, state::Context::Writer err = nullptr) {
    state::Settings s = settings();
    s.host = FakeNetwork::kHost;
    s.token = "tok";
    s.frpc = "/opt/frpc";
    return ctx(s, network, processes, clock, std::move(out), std::move(err));
  }
};

TEST_F(SupervisorTest, Rows) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : names()) std::filesystem::remove_all(dir_ + "/" + name);
    FakeClock clock;
    FakeNetwork network;
    FakeProcesses processes(clock);
    Captured out, err;
    state::Context& ctx = fakeRun(network, processes, clock, out.writer(), err.writer());
    StopQueue stops(clock);
    clock.stops = network.stops = &stops;
    clock.stopAtWait = row.stopAtWait;
    network.stopAtRequest = row.stopAtRequest;
    for (const platform::HTTPResponse& r : row.me) network.replies["GET /api/v1/me"].push_back(r);
    if (row.me.empty()) network.replies["GET /api/v1/me"].push_back(reply(200, kMe));
    for (const platform::HTTPResponse& r : row.names)
      network.replies["POST /api/v1/names"].push_back(r);
    if (row.names.empty()) network.replies["POST /api/v1/names"].push_back(reply(200, kName));
    processes.runs.assign(row.runs.begin(), row.runs.end());

    command::Command http = httpCommand();
    base::Result<HTTPArgs> args = parseHTTPArgs(command::Call{ctx, http, "http", {"3000"}});
    ASSERT_TRUE(args.ok());
    base::Result<TunnelRun> run = setUpTunnel(ctx, *args, frpc::officialSource());
    ASSERT_TRUE(run.ok()) << run.error().msg;
    base::Err ended = superviseTunnel(ctx, *run, stops);

    EXPECT_EQ(ended.failed() ? ended->msg : "", row.error);
    EXPECT_EQ(clock.waits, row.waits);
    EXPECT_EQ(processes.starts.size(), row.starts);
    for (size_t i = 0; i < processes.starts.size(); ++i) {
      EXPECT_EQ(processes.starts[i], "/opt/frpc -c");
      EXPECT_TRUE(processes.configSeen[i]) << i;
    }
    EXPECT_EQ(out.text(), (row.banner ? kBanner : "") + row.frpcOut);
    EXPECT_EQ(logLines(err.text()), row.logs);
    // frpc's file, which holds the credentials, is gone on every way out;
    // only config.json (the remembered name) and the name's lock stay.
    auto names = platform::listDir(dir_);
    ASSERT_TRUE(names.ok()) << names.error().msg;
    for (const std::string& name : *names) {
      if (name != "frpc-calm-river.lock") {
        EXPECT_EQ(name, "config.json");
      }
    }
    // No request after a stop.
    if (!row.requests.empty()) {
      EXPECT_EQ(network.requests, row.requests);
    }
    if (!row.offers.empty()) {
      EXPECT_EQ(network.offers, row.offers);
    }
  }
}

// A reserved name needs an account: without a token the run stops before
// any request, and before frpc is looked for.
TEST_F(SupervisorTest, NameNeedsAnAccount) {
  FakeClock clock;
  FakeNetwork network;
  FakeProcesses processes(clock);
  state::Settings settings{dir_, FakeNetwork::kHost, "", ""};  // no QV_FRPC: it would download
  state::Context ctx(settings, network, processes, clock, [](std::string_view) {});
  command::Command http = httpCommand();
  base::Result<HTTPArgs> args =
      parseHTTPArgs(command::Call{ctx, http, "http", {"3000", "--name", "myapp"}});
  ASSERT_TRUE(args.ok());
  base::Result<TunnelRun> run = setUpTunnel(ctx, *args, frpc::officialSource());
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().msg,
            "--name needs an account: qv login <token> (create one at "
            "http://service.test/dashboard)");
  EXPECT_TRUE(network.requests.empty());
  EXPECT_FALSE(platform::exists(platform::joinPath(dir_, "frp")));
}

// A second run on a name that another run serves stops before frpc, and
// leaves the first run's file as it was.
TEST_F(SupervisorTest, NameServedByAnotherRun) {
  FakeClock clock;
  FakeNetwork network;
  FakeProcesses processes(clock);
  processes.runs.push_back({1, ""});
  state::Context& ctx = fakeRun(network, processes, clock, [](std::string_view) {});
  StopQueue stops(clock);
  network.replies["GET /api/v1/me"].push_back(reply(200, kMe));
  network.replies["POST /api/v1/names"].push_back(reply(200, kName));
  std::string firstFile = platform::joinPath(dir_, "frpc-calm-river.toml");
  ASSERT_TRUE(platform::replaceFile(firstFile, "the first run's\n", 0600).ok());
  platform::FileLock first;
  ASSERT_TRUE(first.tryLock(platform::joinPath(dir_, "frpc-calm-river.lock")).ok());
  ASSERT_TRUE(first.held());

  command::Command http = httpCommand();
  base::Result<HTTPArgs> args = parseHTTPArgs(command::Call{ctx, http, "http", {"3000"}});
  ASSERT_TRUE(args.ok());
  base::Result<TunnelRun> run = setUpTunnel(ctx, *args, frpc::officialSource());
  ASSERT_TRUE(run.ok()) << run.error().msg;
  base::Err err = superviseTunnel(ctx, *run, stops);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err->msg, "another qv on this machine is already serving calm-river (pid " +
                          std::to_string(platform::processId()) + ")");
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_EQ(platform::readFile(firstFile).value(), "the first run's\n");
}

}  // namespace

}  // namespace tunnel
