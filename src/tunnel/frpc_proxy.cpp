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

}  // namespace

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
  return forFrpc(platform::proxyFor(url).value_or(""));
}

}  // namespace tunnel
