// How a proxy is chosen for a URL from the system's raw settings: the
// proxy variables of the environment, read as libcurl reads them, and
// WinHTTP's proxy list and bypass list. Pure rules, the same on every
// system; proxy_posix.cpp and proxy_win32.cpp only read the settings.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// Where a URL leads, as the proxy rules need it: "https", "frp.example.com"
// (an IPv6 address without its brackets), 7000 (the scheme's default port
// when the URL has none).
struct ProxyTarget {
  std::string scheme;  // lower case
  std::string host;
  int port = 0;
};

// The target of an absolute URL ("scheme://host[:port][/...]"); nothing when
// the URL has no scheme.
std::optional<ProxyTarget> proxyTarget(const std::string& url);

// Looks up an environment variable.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The proxy libcurl takes from the environment for the target, as the
// variable holds it: for https https_proxy, then HTTPS_PROXY; for http
// http_proxy alone; then all_proxy, ALL_PROXY (the first that is set and
// not empty), unless no_proxy (or NO_PROXY) names the host. Empty: none.
std::string proxyFromEnvironment(const EnvLookup& env, const ProxyTarget& target);

// WinHTTP's settings as they apply to one URL.
struct WinHTTPSettings {
  // True when automatic detection or a configuration script answered for
  // the URL: `proxies` is then its answer, empty for a direct connection.
  bool detected = false;
  // WinHTTP's proxy list: "host:port" entries, or "scheme=host:port" ones,
  // separated by ';' or white space. Empty: no proxy.
  std::string proxies;
  // The static setting's bypass list: host patterns with '*' and "<local>".
  std::string bypass;
};

// The proxy WinHTTP takes for the target with these settings, as
// "http://host:port". Empty: none.
std::string proxyFromWinHTTP(const WinHTTPSettings& settings, const ProxyTarget& target);

}  // namespace platform
