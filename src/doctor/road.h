// The doctor's checks, one link of the road each, in the order they run,
// and what they hand on to the ones after them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "api/records.h"
#include "base/result.h"
#include "doctor/finding.h"
#include "state/config.h"
#include "state/context.h"

namespace doctor {

// A TCP connection to host:port within the time given: no error when
// something accepted it, else the reason.
using Probe =
    std::function<base::Err(const std::string& host, int port, std::chrono::milliseconds limit)>;

// The network of the checks: the context's, with every request held to
// the time the running check has left, asking for the issuer of the
// server's certificate, and the Date and issuer of the last reply kept.
class BoundedNetwork : public state::Network {
 public:
  BoundedNetwork(state::Network& inner, state::Clock& clock) : inner_(inner), clock_(clock) {}
  base::Result<platform::HTTPResponse> request(const platform::HTTPRequest& r) override;
  base::Err tryConnect(const std::string& host, int port,
                       std::chrono::milliseconds timeout) override {
    return inner_.tryConnect(host, port, timeout);
  }
  base::Result<std::unique_ptr<platform::TCPConnection>> open(
      const std::string& host, int port, std::chrono::milliseconds timeout) override {
    return inner_.open(host, port, timeout);
  }
  // Requests from now on end within `limit`, together.
  void allow(std::chrono::milliseconds limit) { deadline_ = clock_.now() + limit; }
  const std::string& lastDate() const { return lastDate_; }
  const std::string& lastIssuer() const { return lastIssuer_; }

 private:
  state::Network& inner_;
  state::Clock& clock_;
  std::chrono::steady_clock::time_point deadline_{};
  std::string lastDate_;
  std::string lastIssuer_;
};

struct Road {
  state::Context& ctx;      // over a BoundedNetwork
  BoundedNetwork& network;  // the context's; its tryConnect is the checks' TCP probe
  std::string target;       // the argument, or empty

  // Handed on from check to check.
  std::optional<state::Config> config;  // the configuration, when the home could be used
  std::optional<api::Me> me;            // the account, when the service answered
};

// A host and port to connect to.
struct HostPort {
  std::string host;  // an IPv6 address without brackets
  int port = 0;
};

// The host and port of a proxy as the settings give it: "[scheme://][user:
// password@]host[:port][/]"; the port is 80 when none is given (1080 for
// socks). Nothing when no port can be read.
std::optional<HostPort> proxyAddress(const std::string& proxy);

// "host" or, for an IPv6 address, "[host]".
std::string bracketed(const std::string& host);

Findings checkHome(Road& road);
Findings checkConfiguration(Road& road);
Findings checkProxy(Road& road);
Findings checkService(Road& road);
Findings checkFrpc(Road& road);
Findings checkFrpServer(Road& road);
Findings checkTarget(Road& road);
Findings checkTunnels(Road& road);

// The time each check may take; together at most 15 s (kProxy and kConnect
// are never both spent, and kTarget at most twice).
namespace limits {
constexpr std::chrono::milliseconds kProxy{1500};
constexpr std::chrono::milliseconds kConnect{1500};
// The service's requests and the looks at its certificate, together.
constexpr std::chrono::milliseconds kService{5500};
constexpr std::chrono::milliseconds kFrpcVersion{2000};
constexpr std::chrono::milliseconds kFrpServer{2000};
constexpr std::chrono::milliseconds kTarget{1000};
constexpr std::chrono::milliseconds kTunnels{2000};
}  // namespace limits

}  // namespace doctor
