// The proxy settings WinHTTP applies to a URL, as qv's own requests on
// Windows find them. Linux keeps its proxy settings in the environment
// (read by libcurl, and by tunnel/frpc_proxy for frpc): there is nothing here.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct WinHTTPProxy {
  // True when automatic detection or a configuration script answered for
  // the URL: `proxies` is then its answer, empty for a direct connection.
  bool detected = false;
  // WinHTTP's proxy list: "host:port" entries, or "scheme=host:port" ones,
  // separated by ';' or white space. Empty: no proxy.
  std::string proxies;
  // The static setting's bypass list: host patterns with '*' and "<local>".
  std::string bypass;
};

// The user's settings (automatic detection, a script, a static proxy), or
// WinHTTP's own when the user has none, as they apply to `url`. Nothing on
// systems whose proxies come from the environment.
std::optional<WinHTTPProxy> winHTTPProxy(const std::string& url);

}  // namespace platform
