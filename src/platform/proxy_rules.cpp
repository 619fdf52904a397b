// The proxy rules of libcurl's environment variables and of WinHTTP's
// lists, over settings the system's own file has read.
#include "platform/proxy_rules.h"

#include <vector>

#include "base/text.h"
#include "platform/no_proxy.h"

namespace platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<std::string> firstSet(const EnvLookup& env, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (!name) continue;
    std::optional<std::string> v = env(name);
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

// WinHTTP's lists: entries separated by ';' or white space.
std::vector<std::string> listEntries(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == ';' || isSpace(c)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// '*' stands for any run of characters; letter case aside.
bool wildcardMatch(const std::string& anyCasePattern, const std::string& anyCaseText) {
  const std::string pattern = base::asciiLower(anyCasePattern);
  const std::string text = base::asciiLower(anyCaseText);
  size_t p = 0, t = 0, star = std::string::npos, from = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      from = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++from;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string withoutScheme(const std::string& entry) {
  size_t pos = entry.find("://");
  return pos == std::string::npos ? entry : entry.substr(pos + 3);
}

// Whether the static bypass list names the host: "<local>" for a name
// without a dot, or a pattern for the host or host:port.
bool bypassed(const std::string& list, const std::string& host, int port) {
  for (const std::string& raw : listEntries(list)) {
    if (base::equalFold(raw, "<local>")) {
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
      continue;
    }
    std::string entry = withoutScheme(raw);
    if (wildcardMatch(entry, host) || wildcardMatch(entry, host + ":" + std::to_string(port)))
      return true;
  }
  return false;
}

// The entry of a proxy list that serves the scheme: "https=..." when the
// list names proxies per scheme, else the first entry naming one for all.
std::string schemeEntry(const std::string& list, const std::string& scheme) {
  std::string plain;
  for (const std::string& entry : listEntries(list)) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (plain.empty()) plain = entry;
    } else if (base::equalFold(entry.substr(0, eq), scheme)) {
      return entry.substr(eq + 1);
    }
  }
  return plain;
}

bool hasPort(const std::string& hostPort) {
  size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos || colon + 1 == hostPort.size()) return false;
  if (hostPort.find(']') != std::string::npos && colon < hostPort.rfind(']')) return false;
  if (hostPort[0] != '[' && hostPort.find(':') != colon) return false;  // a bare IPv6 address
  for (size_t i = colon + 1; i < hostPort.size(); ++i)
    if (!isDigit(hostPort[i])) return false;
  return true;
}

int defaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

}  // namespace

std::optional<ProxyTarget> proxyTarget(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  ProxyTarget out;
  out.scheme = base::asciiLower(url.substr(0, sep));
  std::string authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // A port: digits after the last ':' that is not inside brackets.
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  out.port = defaultPort(out.scheme);
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket) &&
      (authority[0] == '[' || authority.find(':') == colon)) {
    std::string digits = authority.substr(colon + 1);
    bool number = !digits.empty() && digits.size() <= 5;
    for (char c : digits) number = number && isDigit(c);
    if (number) out.port = std::stoi(digits);
    authority.erase(colon);
  }
  if (authority.size() >= 2 && authority.front() == '[' && authority.back() == ']')
    authority = authority.substr(1, authority.size() - 2);
  out.host = authority;
  return out;
}

std::string proxyFromEnvironment(const EnvLookup& env, const ProxyTarget& target) {
  if (std::optional<std::string> noProxy = firstSet(env, "no_proxy", "NO_PROXY"))
    if (noProxyNames(*noProxy, target.host)) return "";
  // libcurl reads http_proxy in lower case only.
  if (target.scheme == "https") {
    if (std::optional<std::string> p = firstSet(env, "https_proxy", "HTTPS_PROXY")) return *p;
  } else if (target.scheme == "http") {
    if (std::optional<std::string> p = firstSet(env, "http_proxy", nullptr)) return *p;
  }
  if (std::optional<std::string> p = firstSet(env, "all_proxy", "ALL_PROXY")) return *p;
  return "";
}

std::string proxyFromWinHTTP(const WinHTTPSettings& settings, const ProxyTarget& target) {
  if (!settings.detected && bypassed(settings.bypass, target.host, target.port)) return "";
  std::string entry = withoutScheme(schemeEntry(settings.proxies, target.scheme));
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  if (entry.empty()) return "";
  // WinHTTP speaks plain HTTP to its proxies, port 80 unless one is given.
  return "http://" + entry + (hasPort(entry) ? "" : ":80");
}

}  // namespace platform
