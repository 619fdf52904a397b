// Unit-test stand-ins for the run's ways out (state/io.h): a service that
// answers from canned replies, tools that answer from a script and record
// each call, a clock whose waits end at once, and a whole run over them
// whose standard streams are captured.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "captured.h"
#include "state/context.h"

namespace fake {

inline platform::HTTPResponse reply(int status, std::string body) {
  platform::HTTPResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The service at kHost: replies by "METHOD path", in order, the last one
// repeated; 404 for any other. Each request is kept.
class Network : public state::Network {
 public:
  static constexpr const char* kHost = "http://service.test";

  base::Result<platform::HTTPResponse> request(const platform::HTTPRequest& r) override {
    std::lock_guard<std::mutex> lock(mu_);
    requests.push_back(r);
    std::string path = r.url.compare(0, std::string(kHost).size(), kHost) == 0
                           ? r.url.substr(std::string(kHost).size())
                           : r.url;
    std::deque<base::Result<platform::HTTPResponse>>& queue = replies[r.method + " " + path];
    if (queue.empty()) return reply(404, R"({"error":"not_found","detail":"no such endpoint"})");
    base::Result<platform::HTTPResponse> next = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return next;
  }
  // Everything answers, but for the "host:port" in `refused`.
  base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = refused.find(host + ":" + std::to_string(port));
    return it == refused.end() ? base::Err{} : base::fail(it->second);
  }

  // "METHOD path" of each request, in order.
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const platform::HTTPRequest& r : requests) out.push_back(r.method + " " + r.url);
    return out;
  }

  std::map<std::string, std::deque<base::Result<platform::HTTPResponse>>> replies;
  std::map<std::string, std::string> refused;
  std::vector<platform::HTTPRequest> requests;

 private:
  std::mutex mu_;
};

// The system's tools. Each call is kept as "program arg ..."; how a tool
// ends comes from `ends` by its program name (no entry: exit status 0), what
// it prints from `prints`, and a program in `missing` cannot be started.
class Processes : public state::Processes {
 public:
  base::Result<std::unique_ptr<state::Child>> start(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    platform::ChildOutput) override {
    note(program, args);
    return base::Error{"exec " + program + ": not in this test"};
  }
  base::Result<platform::ExitResult> run(const std::string& program,
                                         const std::vector<std::string>& args,
                                         platform::Output) override {
    note(program, args);
    if (missing.count(program)) return base::Error{"exec: \"" + program + "\": not found"};
    auto end = ends.find(program);
    if (end == ends.end() || end->second.empty()) return platform::ExitResult{};
    return platform::ExitResult{base::Error{end->second}};
  }
  base::Result<std::string> output(const std::string& program,
                                   const std::vector<std::string>& args) override {
    note(program, args);
    if (missing.count(program)) return base::Error{"exec: \"" + program + "\": not found"};
    auto end = ends.find(program);
    if (end != ends.end() && !end->second.empty()) return base::Error{end->second};
    return prints[program];
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

  std::map<std::string, std::string> ends;    // program: "exit status N"
  std::map<std::string, std::string> prints;  // program: its standard output
  std::set<std::string> missing;

 private:
  void note(const std::string& program, const std::vector<std::string>& args) {
    std::string line = program;
    for (const std::string& a : args) line += " " + a;
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(line);
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// Waits end at once with ready's answer; the calendar time is `unix`.
class Clock : public state::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return {}; }
  std::int64_t unixTime() override { return unix; }
  bool waitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::chrono::nanoseconds,
               const std::function<bool()>& ready) override {
    return ready();
  }
  std::int64_t unix = 1798675200;  // 2027-01-01T00:00:00Z
};

// A run over the fakes: the settings given, the service at Network::kHost
// unless they name another, and the service manager that `services` makes
// (none: every call of it fails).
struct Run {
  explicit Run(state::Settings settings, state::Context::ManagerMaker services = nullptr)
      : ctx(withHost(std::move(settings)), network, processes, clock, out.writer(), err.writer(),
            std::move(services)) {}
  Network network;
  Processes processes;
  Clock clock;
  Captured out, err;
  state::Context ctx;

 private:
  static state::Settings withHost(state::Settings s) {
    if (s.host.empty()) s.host = Network::kHost;
    return s;
  }
};

}  // namespace fake
