// The first bytes frpc exchanges on its way to the frp server, as the
// doctor tries them over a connection it opened: an HTTP proxy's CONNECT,
// a SOCKS5 proxy's greeting and request, and frp's websocket upgrade.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/tcp_probe.h"

namespace doctor {

// A proxy's user and password as frpc sends them: taken from its URL and
// percent-decoded.
struct ProxyLogin {
  bool given = false;
  std::string user;
  std::string password;
};

// The login in a proxy URL ("scheme://user:password@host:port").
ProxyLogin loginOf(const std::string& proxyURL);

// The path frps takes the websocket upgrade on.
inline constexpr const char* kWebsocketPath = "/~!frp";

// A reply's status line: its code (0 when there is no status line) and the
// text after the version ("200 Connection established"), at most 100
// bytes of it, as the other side sent it.
struct Answer {
  int status = 0;
  std::string text;
};

// Reads a connection a little at a time, keeping what was read past what
// the caller asked for.
class Reader {
 public:
  explicit Reader(platform::TCPConnection& c) : c_(c) {}
  // The head of an HTTP reply, through its blank line, at most 8 KiB.
  base::Result<Answer> head();
  // Exactly `n` bytes.
  base::Result<std::string> exactly(size_t n);

 private:
  base::Err more();
  platform::TCPConnection& c_;
  std::string buf_;
};

// Asks an HTTP proxy, as frpc does, for a tunnel to `where` ("host:port")
// and gives its answer.
base::Result<Answer> httpConnect(platform::TCPConnection& c, Reader& r, const std::string& where,
                                 const ProxyLogin& login);

// Asks a SOCKS5 proxy, as frpc does (no authentication, or a user and
// password when the URL has them), for a connection to host:port. The
// error says what the proxy refused, or why there was no answer.
base::Err socks5Connect(platform::TCPConnection& c, Reader& r, const std::string& host, int port,
                        const ProxyLogin& login);

// Asks for frp's websocket upgrade at `where` (the server's "host:port")
// and gives the answer; frps answers 101.
base::Result<Answer> websocketUpgrade(platform::TCPConnection& c, Reader& r,
                                      const std::string& where);

}  // namespace doctor
