// The proxy frpc dials the frp server through. On Linux it is the one
// libcurl would take from the environment for an https URL to the server;
// on Windows the one WinHTTP names for that URL. Either is then put in a
// form frpc accepts, or left out when frpc cannot use it.
#include "tunnel/frpc_proxy.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/credentials.h"
#include "base/text.h"
#include "platform/env.h"
#include "ui/messages.h"

namespace tunnel {

namespace {

using Bytes16 = std::array<std::uint8_t, 16>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A dotted-quad IPv4 address (four decimal parts, 0..255, no leading zeros).
std::optional<Bytes16> parseIpv4(const std::string& s) {
  Bytes16 out{};
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    size_t start = i;
    int value = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    if (i == start || value > 255 || (s[start] == '0' && i - start > 1)) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An IPv6 address: groups of up to four hexadecimal digits, one "::" at most.
std::optional<Bytes16> parseIpv6(const std::string& s) {
  if (s.empty() || s.size() > 45) return std::nullopt;
  std::vector<int> head, tail;
  std::vector<int>* groups = &head;
  bool gap = false;
  size_t i = 0;
  if (s.compare(0, 2, "::") == 0) {
    gap = true;
    groups = &tail;
    i = 2;
  }
  while (i < s.size()) {
    int value = 0, digits = 0;
    while (i < s.size() && hexValue(s[i]) >= 0 && digits < 5) {
      value = value * 16 + hexValue(s[i++]);
      ++digits;
    }
    if (digits == 0 || digits > 4) return std::nullopt;
    groups->push_back(value);
    if (i == s.size()) break;
    if (s[i] != ':' || i + 1 == s.size()) return std::nullopt;
    ++i;
    if (s[i] == ':') {
      if (gap) return std::nullopt;
      gap = true;
      groups = &tail;
      ++i;
    }
  }
  size_t count = head.size() + tail.size();
  if (count > 8 || (!gap && count != 8) || (gap && count == 8)) return std::nullopt;
  Bytes16 out{};
  size_t g = 0;
  for (int v : head) {
    out[2 * g] = static_cast<std::uint8_t>(v >> 8);
    out[2 * g + 1] = static_cast<std::uint8_t>(v);
    ++g;
  }
  g = 8 - tail.size();
  for (int v : tail) {
    out[2 * g] = static_cast<std::uint8_t>(v >> 8);
    out[2 * g + 1] = static_cast<std::uint8_t>(v);
    ++g;
  }
  return out;
}

// Whether `address` lies in the block `entry` ("10.0.0.0/8", "::1"): a
// missing or zero prefix length means the whole address.
bool inBlock(const Bytes16& address, bool v6, const std::string& entry) {
  std::string network = entry;
  unsigned bits = 0;
  if (size_t slash = entry.find('/'); slash != std::string::npos) {
    network = entry.substr(0, slash);
    for (size_t i = slash + 1; i < entry.size() && isDigit(entry[i]) && bits <= 128; ++i)
      bits = bits * 10 + static_cast<unsigned>(entry[i] - '0');
  }
  std::optional<Bytes16> net = v6 ? parseIpv6(network) : parseIpv4(network);
  unsigned width = v6 ? 128 : 32;
  if (!net || bits > width) return false;
  if (bits == 0) bits = width;
  for (unsigned i = 0; i < bits; ++i) {
    int mask = 0x80 >> (i % 8);
    if ((address[i / 8] & mask) != ((*net)[i / 8] & mask)) return false;
  }
  return true;
}

// A host name entry: the host itself or a domain above it.
bool namesHost(std::string entry, const std::string& host) {
  if (!entry.empty() && entry.back() == '.') entry.pop_back();
  if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
  if (entry.size() == host.size()) return base::equalFold(entry, host);
  if (entry.size() > host.size()) return false;
  size_t at = host.size() - entry.size();
  return host[at - 1] == '.' && base::equalFold(entry, host.substr(at));
}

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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' stands for any run of characters; letter case aside.
bool wildcardMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, from = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      from = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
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

std::string hostForUrl(const std::string& host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

}  // namespace

bool noProxyNames(const std::string& noProxy, const std::string& hostIn) {
  if (hostIn.empty() || noProxy.empty()) return false;
  if (noProxy == "*") return true;
  std::string host = hostIn;
  if (host.front() == '[') {
    size_t end = host.find(']');
    if (end == std::string::npos) return false;
    host = host.substr(1, end - 1);
    if (host.empty()) return false;
  }
  std::optional<Bytes16> address = parseIpv6(host);
  bool v6 = address.has_value();
  if (!v6) address = parseIpv4(host);
  if (!address && host.back() == '.') host.pop_back();

  size_t i = 0;
  while (i < noProxy.size()) {
    while (i < noProxy.size() && (noProxy[i] == ' ' || noProxy[i] == '\t' || noProxy[i] == ','))
      ++i;
    size_t start = i;
    while (i < noProxy.size() && noProxy[i] != ' ' && noProxy[i] != '\t' && noProxy[i] != ',') ++i;
    if (i == start) continue;
    std::string entry = noProxy.substr(start, i - start);
    if (address ? inBlock(*address, v6, entry) : namesHost(entry, host)) return true;
  }
  return false;
}

std::string proxyFromEnvironment(const EnvLookup& env, const std::string& host) {
  if (std::optional<std::string> noProxy = firstSet(env, "no_proxy", "NO_PROXY"))
    if (noProxyNames(*noProxy, host)) return "";
  if (std::optional<std::string> p = firstSet(env, "https_proxy", "HTTPS_PROXY")) return *p;
  if (std::optional<std::string> p = firstSet(env, "all_proxy", "ALL_PROXY")) return *p;
  return "";
}

std::string proxyFromWinHttp(const platform::WinHttpProxy& settings, const std::string& host,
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

std::string frpcProxyURL(const api::FrpServer& frp) {
  if (!dialsThroughProxy(frp.protocol)) return "";
  const std::string& host = frp.serverAddr;
  int port = frp.serverPort > 0 && frp.serverPort <= 65535 ? static_cast<int>(frp.serverPort)
                                                           : 7000;  // frpc's default
  std::string url = "https://" + hostForUrl(host) + ":" + std::to_string(port) + "/";
  std::string proxy;
  if (std::optional<platform::WinHttpProxy> win = platform::winHttpProxy(url)) {
    proxy = proxyFromWinHttp(*win, host, port);
  } else {
    proxy = proxyFromEnvironment(platform::getEnv, host);
  }
  FrpcProxy p = forFrpc(proxy);
  static bool told = false;
  if (!p.refused.empty() && !told) {
    told = true;
    ui::logf(
        "frpc cannot use the proxy %q: it takes http, https, socks5 and ntlm proxies only, "
        "so its configuration names none",
        p.refused);
  }
  return p.url;
}

}  // namespace tunnel
