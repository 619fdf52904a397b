// The proxy frpc dials the frp server through: the one qv's own requests
// would take to https://<serverAddr>:<serverPort>/, in a form frpc accepts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/records.h"
#include "platform/proxy.h"

namespace tunnel {

// Looks up an environment variable.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The proxy libcurl takes for an https URL to `host`: https_proxy, then
// HTTPS_PROXY, all_proxy, ALL_PROXY (the first that is set and not empty),
// unless no_proxy (or NO_PROXY) names the host. Empty: none.
std::string proxyFromEnvironment(const EnvLookup& env, const std::string& host);

// The proxy WinHTTP takes for https://host:port/ with these settings, as
// "http://host:port". Empty: none.
std::string proxyFromWinHTTP(const platform::WinHTTPProxy& settings, const std::string& host,
                             int port);

struct FrpcProxy {
  std::string url;      // for transport.proxyURL; empty: none
  std::string refused;  // a proxy of a scheme frpc cannot use, without credentials
};

// A proxy as frpc takes it: a missing scheme is http://, and only http,
// https, socks5 and ntlm are kept.
FrpcProxy forFrpc(const std::string& proxy);

// Whether frpc sends this transport protocol through a proxy.
bool dialsThroughProxy(const std::string& protocol);

// The proxy for this frp server as frpc takes it (transport.proxyURL): none
// when no proxy applies or the protocol dials directly.
FrpcProxy frpcProxy(const api::FrpServer& frp);

}  // namespace tunnel
