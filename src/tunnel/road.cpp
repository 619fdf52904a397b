// Reading the road to the frp server from frpc's lines.
#include "tunnel/road.h"

#include "base/credentials.h"
#include "base/format.h"
#include "base/printable.h"

namespace tunnel {

namespace {

// The service's refusal when the plan's tunnels are all online.
constexpr std::string_view kTunnelLimit = "tunnel limit reached";

}  // namespace

RoadInfo roadInfo(const std::string& url, const api::FrpServer& frp, const std::string& proxyURL,
                  const Target& where) {
  std::string host = frp.serverAddr;
  // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 with port 7000
  // becomes [::1]:7000.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  long long port = frp.serverPort > 0 ? frp.serverPort : 7000;  // frpc's default
  return {url, host + ":" + std::to_string(port),
          proxyURL.empty() ? "" : base::withoutCredentials(proxyURL), where};
}

Road::Road(std::string url, std::string server, std::string proxy)
    : url_(std::move(url)), server_(std::move(server)), proxy_(std::move(proxy)) {}

Road::Verdict Road::see(const FrpcLine& line, std::chrono::milliseconds since) {
  Verdict v;
  switch (line.says) {
    case FrpcSays::kOther:
      break;
    case FrpcSays::kConnecting:
      // Only the first of a row of connecting lines sets the start, so retries count towards the
      // time shown. connecting_ begins true, so the first attempt is timed from frpc's start, at
      // 0.
      if (!connecting_) attempt_ = since;
      connecting_ = true;
      break;
    case FrpcSays::kLoggedIn:
      loginRefusals_ = 0;
      unreachableShown_ = false;
      break;
    case FrpcSays::kProxyStarted:
      v.logs.push_back(base::format(
          "ready: %s (frpc connected in %d ms)",
          {base::printable(url_), static_cast<long long>((since - attempt_).count())}));
      connecting_ = false;
      refusalShown_.clear();
      break;
    case FrpcSays::kProxyRefused:
      // Only a repeat of the last reason is silent; a different one is told at once, and a ready
      // line clears the memory.
      if (line.reason == refusalShown_) break;
      refusalShown_ = line.reason;
      v.logs.push_back("the frp server refused the tunnel: " + base::printable(line.reason));
      // A prefix match, since the reason can go on with counts, as in "tunnel limit reached: 1
      // online of 1".
      if (line.reason.compare(0, kTunnelLimit.size(), kTunnelLimit) == 0)
        v.logs.emplace_back(
            "the plan's tunnels are all online elsewhere: qv status shows what is online");
      break;
    case FrpcSays::kLoginRefused:
      // A refusal comes from a server that was reached, so the next network failure is news again.
      unreachableShown_ = false;
      if (++loginRefusals_ >= kLoginRefusalsBeforeRefresh) {
        v.logs.push_back(base::format(
            "the frp server refused frpc's login %d times (%s): fetching the account again",
            {static_cast<long long>(loginRefusals_), base::printable(line.reason)}));
        v.refresh = true;
        // Starts a new row, so further refusals ask again at the sixth, not at each one after the
        // third.
        loginRefusals_ = 0;
      }
      break;
    case FrpcSays::kUnreachable:
      // Reset before the early exit below, so a failure that is not told again still breaks the
      // row of refusals.
      loginRefusals_ = 0;
      if (unreachableShown_) break;
      unreachableShown_ = true;
      v.logs.push_back(
          base::format("cannot reach the frp server at %s (%s): %s",
                       {base::printable(server_),
                        proxy_.empty() ? std::string("no proxy")
                                       : "through the proxy " + base::printable(proxy_),
                        base::printable(line.reason)}));
      break;
  }
  return v;
}

}  // namespace tunnel
