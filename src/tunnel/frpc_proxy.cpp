// The proxy frpc dials the frp server through: the one the system's
// settings name for an https URL to the server (platform/proxy.h), put in a
// form frpc accepts, or left out when frpc cannot use it.
#include "tunnel/frpc_proxy.h"

#include "base/credentials.h"
#include "base/text.h"
#include "platform/proxy.h"

namespace tunnel {

namespace {

std::string hostForURL(const std::string& host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a URL's user or password may hold this byte as it is: letters,
// digits and "-._~!$&'()*+,;=" (a ':' would end the user, an '@' the whole).
bool keptInUserinfo(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string("-._~!$&'()*+,;=").find(c) != std::string::npos;
}

}  // namespace

std::string encodeUserinfo(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool escape = c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
    if (keptInUserinfo(c) || escape) {
      out += c;
      continue;
    }
    auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::string withEncodedCredentials(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return url;
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return url;
  std::string userinfo = url.substr(start, at - start);
  size_t colon = userinfo.find(':');
  std::string encoded = encodeUserinfo(userinfo.substr(0, colon));
  if (colon != std::string::npos) encoded += ":" + encodeUserinfo(userinfo.substr(colon + 1));
  return url.substr(0, start) + encoded + url.substr(at);
}

FrpcProxy forFrpc(const std::string& proxy) {
  if (proxy.empty()) return {};
  size_t pos = proxy.find("://");
  if (pos == std::string::npos) return {withEncodedCredentials("http://" + proxy), ""};
  std::string scheme = base::asciiLower(proxy.substr(0, pos));
  for (const char* usable : {"http", "https", "socks5", "ntlm"}) {
    if (scheme == usable) return {withEncodedCredentials(scheme + proxy.substr(pos)), ""};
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
  return forFrpc(platform::proxyFor(url).value_or(""));
}

}  // namespace tunnel
