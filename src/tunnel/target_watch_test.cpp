// Trying the target: the lines, the tries every two seconds until it
// answers, and no try after that.
#include "tunnel/target_watch.h"

#include <gtest/gtest.h>

#include <deque>

#include "fake_io.h"
#include "temp_dir.h"

namespace tunnel {

namespace {

// Answers the N-th try of each host as the test says; records every try.
class Network : public state::Network {
 public:
  base::Result<platform::HTTPResponse> request(const platform::HTTPRequest&) override {
    return base::Error{"no requests here"};
  }
  base::Err tryConnect(const std::string& host, int port,
                       std::chrono::milliseconds limit) override {
    std::lock_guard<std::mutex> lock(mu);
    tries.push_back(host + ":" + std::to_string(port) + "/" + std::to_string(limit.count()));
    if (tries.size() >= answerFrom) return std::nullopt;
    return host == "::1" && v6 ? base::Err() : base::fail("connection refused");
  }
  std::mutex mu;
  std::vector<std::string> tries;
  size_t answerFrom = 100;  // the try (1-based) from which the main host answers
  bool v6 = false;
};

// Waits return at once, recording their length.
class Clock : public state::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return {}; }
  std::int64_t unixTime() override { return 0; }
  bool waitFor(std::unique_lock<std::mutex>&, std::condition_variable&,
               std::chrono::nanoseconds delay, const std::function<bool()>& ready) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay).count());
    return ready();
  }
  std::vector<long> waits;
};

struct Watched {
  std::vector<std::string> logs, tries;
  std::vector<long> waits;
};

class TargetWatchTest : public TempDir {
 protected:
  Watched watch(Target where, size_t answerFrom, bool v6) {
    Network network;
    network.answerFrom = answerFrom;
    network.v6 = v6;
    Clock clock;
    fake::Processes processes;
    state::Context& run = ctx(settings(), network, processes, clock, [](std::string_view) {});
    Watched out;
    std::mutex mu;
    std::condition_variable done;
    {
      TargetWatch w(run, std::move(where), [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mu);
        out.logs.push_back(line);
        done.notify_all();
      });
      // Until the watch has said its last word, or has nothing to say.
      std::unique_lock<std::mutex> lock(mu);
      done.wait_for(lock, std::chrono::seconds(10),
                    [&] { return answerFrom == 1 ? true : out.logs.size() == 2; });
    }
    out.tries = network.tries;
    out.waits = clock.waits;
    return out;
  }
};

TEST_F(TargetWatchTest, AnswersAtOnce) {
  Watched r = watch({"127.0.0.1", "3000"}, 1, false);
  EXPECT_TRUE(r.logs.empty());
  EXPECT_EQ(r.tries, std::vector<std::string>{"127.0.0.1:3000/1000"});
  EXPECT_TRUE(r.waits.empty());
}

TEST_F(TargetWatchTest, NothingAnswersThenItDoes) {
  Watched r = watch({"[::1]", "8080"}, 3, false);
  EXPECT_EQ(r.logs, (std::vector<std::string>{
                        "nothing answers at [::1]:8080 yet: visitors get an error page until it "
                        "does",
                        "[::1]:8080 answers now"}));
  EXPECT_EQ(r.tries, (std::vector<std::string>{"::1:8080/1000", "::1:8080/1000", "::1:8080/1000"}));
  EXPECT_EQ(r.waits, (std::vector<long>{2, 2}));
}

TEST_F(TargetWatchTest, AServiceOnIPv6Only) {
  // 127.0.0.1, then ::1 which answers, then 127.0.0.1 which answers.
  Watched r = watch({"127.0.0.1", "3000"}, 3, true);
  ASSERT_EQ(r.logs.size(), 2u);
  EXPECT_EQ(r.logs[0],
            "nothing answers at 127.0.0.1:3000 yet: visitors get an error page until it does; "
            "something answers at [::1]:3000 (a service on IPv6 only): qv http [::1]:3000 serves "
            "it");
  EXPECT_EQ(r.logs[1], "127.0.0.1:3000 answers now");
}

}  // namespace

}  // namespace tunnel
