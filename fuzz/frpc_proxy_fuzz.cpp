// The choice of frpc's proxy over outside texts: the frp server's address
// (from the service), the proxy variables and WinHTTP's lists. Whatever comes
// in, a chosen proxy has a scheme frpc takes, a refused one shows no user or
// password, and WinHTTP's choice is an http:// proxy.
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "platform/no_proxy.h"
#include "platform/proxy_rules.h"
#include "tunnel/frpc_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = fuzz::fields(fuzz::bytes(data, size));
  std::string host = fuzz::field(f, 0);
  std::map<std::string, std::string> env = {{"no_proxy", fuzz::field(f, 1)},
                                            {"HTTPS_PROXY", fuzz::field(f, 2)},
                                            {"ALL_PROXY", fuzz::field(f, 3)}};
  auto lookup = [&env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };

  std::string chosen = platform::proxyFromEnvironment(lookup, {"https", host, 443});
  FUZZ_CHECK(chosen.empty() || chosen == env["HTTPS_PROXY"] || chosen == env["ALL_PROXY"]);
  if (env["no_proxy"] == "*" && !host.empty()) FUZZ_CHECK(chosen.empty());
  if (!host.empty())
    FUZZ_CHECK(platform::noProxyNames(host + "," + env["no_proxy"], host) || host.back() == '.' ||
               host.front() == '.' || host.find_first_of(" \t,") != std::string::npos ||
               host.front() == '[');

  tunnel::FrpcProxy p = tunnel::forFrpc(chosen);
  FUZZ_CHECK(p.url.empty() || p.refused.empty());
  if (!p.url.empty()) {
    bool usable = false;
    for (const char* s : {"http://", "https://", "socks5://", "ntlm://"})
      usable = usable || p.url.rfind(s, 0) == 0;
    FUZZ_CHECK(usable);
  }
  if (!p.refused.empty()) {
    size_t scheme = p.refused.find("://");
    FUZZ_CHECK(scheme != std::string::npos);
    FUZZ_CHECK(p.refused.find('@', scheme) == std::string::npos);
  }

  platform::WinHTTPSettings win{size % 2 == 1, fuzz::field(f, 4), fuzz::field(f, 5)};
  std::string viaWinHTTP =
      platform::proxyFromWinHTTP(win, {"https", host, static_cast<int>(size % 65536)});
  FUZZ_CHECK(viaWinHTTP.empty() || viaWinHTTP.rfind("http://", 0) == 0);
  return 0;
}
