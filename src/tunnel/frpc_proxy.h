// The proxy frpc dials the frp server through: the one qv's own requests
// would take to https://<serverAddr>:<serverPort>/, in a form frpc accepts.
#pragma once

#include <string>

#include "api/records.h"

namespace tunnel {

struct FrpcProxy {
  std::string url;      // for transport.proxyURL; empty: none
  std::string refused;  // a proxy of a scheme frpc cannot use, without credentials
};

// A proxy as frpc takes it: a missing scheme is http://, and only http,
// https, socks5 and ntlm are kept, with the user and password encoded.
FrpcProxy forFrpc(const std::string& proxy);

// A proxy URL's user and password percent-encoded as a URL parser that
// refuses a bad escape wants them: a valid %XX is kept (libcurl decodes it
// too), a lone '%' becomes %25, and every byte a user or password may not
// hold as it is is encoded, so frpc decodes what qv's own requests send.
std::string withEncodedCredentials(const std::string& url);
std::string encodeUserinfo(const std::string& text);

// Whether frpc sends this transport protocol through a proxy.
bool dialsThroughProxy(const std::string& protocol);

// The proxy for this frp server as frpc takes it (transport.proxyURL): none
// when no proxy applies or the protocol dials directly.
FrpcProxy frpcProxy(const api::FrpServer& frp);

}  // namespace tunnel
