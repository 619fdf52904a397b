// One HTTP(S) request with a limit on the whole exchange: connecting,
// sending, following redirects (at most 10) and reading the body.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform {

struct HTTPRequest {
  std::string method = "GET";
  std::string url;  // an absolute http:// or https:// URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when not empty, or when the method is POST
  std::chrono::milliseconds timeout{20000};
  // The most bytes the reply's body may hold. A longer body fails the
  // request: an announced length above it before any of the body is read,
  // a body without one as soon as it grows past it.
  std::uint64_t maxBody = 1 << 20;
  // Called as the body arrives with the bytes so far and the announced
  // length (-1 when unknown).
  std::function<void(std::uint64_t got, std::int64_t total)> progress;
  // When set, the final reply's body goes here piece by piece, in order,
  // instead of into HTTPResponse::body, which stays empty: a download that
  // is never held whole in memory. An error from it ends the transfer and
  // becomes the reply's readError.
  std::function<base::Err(std::string_view piece)> sink;
  // For a look at the server's certificate (https only). `issuer` asks for
  // the reply's issuer. `handshakeOnly` connects, through the proxy as any
  // request, and completes TLS without checking the certificate, to read
  // its issuer, and sends nothing of the request: not its method, headers
  // or body (WinHTTP, which cannot stop after the handshake, is handed a
  // bare HEAD / and not waited on); the reply has status 0 and the issuer.
  // `direct` takes no proxy, whatever the settings say (with handshakeOnly).
  bool issuer = false;
  bool handshakeOnly = false;
  bool direct = false;
};

struct HTTPResponse {
  int status = 0;
  std::string body;
  // Set when reading the body failed after the status arrived; body holds
  // what was read.
  base::Err readError;
  std::string date;  // the Date header as sent (at most 64 bytes kept); empty when none
  // With request.issuer or handshakeOnly: the issuer of the server's
  // certificate as the system gives its name's values, joined by ", " ("US,
  // Example Org, Example CA"; at most 256 bytes kept). Empty when none was
  // read. Text from the server: to be made printable before it is shown.
  std::string issuer;
};

// Sends the request and gives the final reply's status and body, or a
// transport failure whose message names the method and the URL, e.g.
// `Get "http://127.0.0.1:1/x": connection refused`.
//
// Redirects (301, 302, 303, 307, 308 with a Location) are followed: 301,
// 302 and 303 turn any method but GET and HEAD into a GET without a body;
// 307 and 308 keep the method and the body. The Authorization header goes
// only to the scheme, host and port of the request's own URL, never to
// another place a redirect leads to. Proxies and trusted certificates are
// the system's (on Linux as libcurl reads them, with SSL_CERT_FILE and
// SSL_CERT_DIR naming the trusted certificates when set).
base::Result<HTTPResponse> httpRequest(const HTTPRequest& request);

// A failure of the request in the form httpRequest gives: `Get "<url>": <reason>`.
base::Error requestFailure(const std::string& method, const std::string& url,
                           const std::string& reason);

}  // namespace platform
