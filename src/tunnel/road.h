// What qv tells about the road to the frp server while frpc runs, worked
// out from frpc's lines: "ready" once the tunnel serves, why it does not,
// and when to give up on the credentials in frpc's file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "api/records.h"
#include "tunnel/frpc_lines.h"
#include "tunnel/target.h"

namespace tunnel {

// What qv knows of the road to the frp server, for its lines about it.
struct RoadInfo {
  std::string url;     // the tunnel's public URL
  std::string server;  // the frp server's host:port
  std::string proxy;   // the proxy frpc dials through, without credentials; empty: none
  Target where;        // the tunnel's target
};

// The road for a tunnel at `url` through `frp`, frpc dialing through
// `proxyURL` (empty: directly).
RoadInfo roadInfo(const std::string& url, const api::FrpServer& frp, const std::string& proxyURL,
                  const Target& where);

// Logins refused in a row after which qv fetches the account again.
constexpr int kLoginRefusalsBeforeRefresh = 3;

// One frpc run's view of the road.
class Road {
 public:
  // `url`: the tunnel's public URL; `server`: the frp server's host:port;
  // `proxy`: the proxy frpc dials through (empty: none).
  Road(std::string url, std::string server, std::string proxy);

  struct Verdict {
    std::vector<std::string> logs;  // qv's lines to log, safe to print
    bool refresh = false;           // the login was refused too often: end this run
  };

  // One of frpc's lines, seen `since` the start of frpc.
  Verdict see(const FrpcLine& line, std::chrono::milliseconds since);

 private:
  std::string url_, server_, proxy_;
  std::chrono::milliseconds attempt_{0};  // when the current connection attempt began
  bool connecting_ = true;                // an attempt is under way, not yet ready
  std::string refusalShown_;              // the tunnel refusal told since the last ready
  bool unreachableShown_ = false;         // told since the last login
  int loginRefusals_ = 0;                 // in a row
};

}  // namespace tunnel
