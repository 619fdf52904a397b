// The proxy frpc dials the frp server through. On Linux it is the one
// libcurl would take from the environment for an https URL to the server;
// on Windows the one WinHTTP names for that URL. Either is then put in a
// form frpc accepts, or left out when frpc cannot use it.
#include "tunnel/frpc_proxy.h"

#include <vector>

#include "base/credentials.h"
#include "base/text.h"
#include "platform/env.h"
#include "tunnel/no_proxy.h"

namespace tunnel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> firstSet(const EnvLookup& env, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    std::optional<std::string> v = env(name);
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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

// The entry of a proxy list that serves https: "https=..." when the list
// names proxies per scheme, else the first entry naming one for all.
std::string httpsEntry(const std::string& list) {
  std::string plain;
  for (const std::string& entry : listEntries(list)) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (plain.empty()) plain = entry;
    } else if (base::equalFold(entry.substr(0, eq), "https")) {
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

std::string hostForURL(const std::string& host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

}  // namespace

std::string proxyFromEnvironment(const EnvLookup& env, const std::string& host) {
  if (std::optional<std::string> noProxy = firstSet(env, "no_proxy", "NO_PROXY"))
    if (noProxyNames(*noProxy, host)) return "";
  if (std::optional<std::string> p = firstSet(env, "https_proxy", "HTTPS_PROXY")) return *p;
  if (std::optional<std::string> p = firstSet(env, "all_proxy", "ALL_PROXY")) return *p;
  return "";
}

std::string proxyFromWinHTTP(const platform::WinHTTPProxy& settings, const std::string& host,
                             int port) {
  if (!settings.detected && bypassed(settings.bypass, host, port)) return "";
  std::string entry = withoutScheme(httpsEntry(settings.proxies));
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  if (entry.empty()) return "";
  // WinHTTP speaks plain HTTP to its proxies, port 80 unless one is given.
  return "http://" + entry + (hasPort(entry) ? "" : ":80");
}

FrpcProxy forFrpc(const std::string& proxy) {
  if (proxy.empty()) return {};
  size_t pos = proxy.find("://");
  if (pos == std::string::npos) return {"http://" + proxy, ""};
  std::string scheme = base::asciiLower(proxy.substr(0, pos));
  for (const char* usable : {"http", "https", "socks5", "ntlm"}) {
    if (scheme == usable) return {scheme + proxy.substr(pos), ""};
  }
  return {"", base::withoutCredentials(proxy)};
}

bool dialsThroughProxy(const std::string& protocol) {
  // An empty protocol is tcp to frpc.
  return protocol.empty() || protocol == "tcp" || protocol == "websocket" || protocol == "wss";
}

FrpcProxy frpcProxy(const api::FrpServer& frp) {
  if (!dialsThroughProxy(frp.protocol)) return {};
  const std::string& host = frp.serverAddr;
  int port = frp.serverPort > 0 && frp.serverPort <= 65535 ? static_cast<int>(frp.serverPort)
                                                           : 7000;  // frpc's default
  std::string url = "https://" + hostForURL(host) + ":" + std::to_string(port) + "/";
  std::string proxy;
  if (std::optional<platform::WinHTTPProxy> win = platform::winHTTPProxy(url)) {
    proxy = proxyFromWinHTTP(*win, host, port);
  } else {
    proxy = proxyFromEnvironment(platform::getEnv, host);
  }
  return forFrpc(proxy);
}

}  // namespace tunnel
