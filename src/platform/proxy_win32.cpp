// The proxy WinHTTP would use for a URL: the current user's Internet
// settings (automatic detection and a configuration script through
// WinHttpGetProxyForUrl, else the static proxy and its bypass list), or
// WinHTTP's own settings when the user's cannot be read or name nothing,
// read here and judged by proxy_rules.cpp.
#include "platform/proxy.h"
#include "platform/proxy_rules.h"
#include "platform/win32.h"
#include "platform/winhttp_win32.h"

namespace platform {

namespace {

// The table of WinHTTP functions, once a caller has made sure it is loaded.
const WinHTTP& api() { return *winHTTP(); }

// Takes a string WinHTTP allocated and frees it.
std::string take(LPWSTR& s) {
  std::string out = s ? narrow(s) : "";
  if (s) GlobalFree(s);
  s = nullptr;
  return out;
}

// Asks detection and the script for the URL; nothing when neither answers.
std::optional<WinHTTPSettings> detect(const std::string& url, BOOL autoDetect, LPCWSTR script) {
  HINTERNET session = api().open(L"qv", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return std::nullopt;
  // Bounds the download of the script.
  api().setTimeouts(session, 5000, 5000, 5000, 5000);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (script) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  std::optional<WinHTTPSettings> found;
  if (api().getProxyForUrl(session, widen(url).c_str(), &options, &info)) {
    found = WinHTTPSettings{true, "", ""};
    std::string proxies = take(info.lpszProxy);
    take(info.lpszProxyBypass);
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) found->proxies = proxies;
  }
  api().closeHandle(session);
  return found;
}

// The user's settings (automatic detection, a script, a static proxy), or
// WinHTTP's own when the user has none, as they apply to `url`.
WinHTTPSettings settingsFor(const std::string& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (api().getIEProxyConfigForCurrentUser(&user)) {
    std::optional<WinHTTPSettings> found;
    if (user.fAutoDetect || user.lpszAutoConfigUrl)
      found = detect(url, user.fAutoDetect, user.lpszAutoConfigUrl);
    bool configured = user.fAutoDetect || user.lpszAutoConfigUrl || user.lpszProxy;
    take(user.lpszAutoConfigUrl);
    std::string proxies = take(user.lpszProxy);
    std::string bypass = take(user.lpszProxyBypass);
    if (found) return *found;
    if (configured) return WinHTTPSettings{false, proxies, bypass};
  }
  WINHTTP_PROXY_INFO info{};
  if (!api().getDefaultProxyConfiguration(&info)) return WinHTTPSettings{};
  std::string proxies = take(info.lpszProxy);
  std::string bypass = take(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return WinHTTPSettings{};
  return WinHTTPSettings{false, proxies, bypass};
}

}  // namespace

std::optional<std::string> proxyFor(const std::string& url) {
  std::optional<ProxyTarget> target = proxyTarget(url);
  if (!target) return std::nullopt;
  // Without WinHTTP there are no settings to read (and no request to make).
  if (!winHTTP()) return std::nullopt;
  std::string proxy = proxyFromWinHTTP(settingsFor(url), *target);
  if (proxy.empty()) return std::nullopt;
  return proxy;
}

std::string proxySetting(const std::string&) {
  return "the Internet settings (inetcpl.cpl, Connections, LAN settings) or netsh winhttp";
}

std::string proxyBypassSetting() {
  return "the exceptions of the Internet settings' proxy (inetcpl.cpl, Connections, LAN "
         "settings, Advanced)";
}

}  // namespace platform
