// The doctor's handshakes on the way to the frp server, as frpc makes them.
#include "doctor/handshakes.h"

#include <cstdlib>

#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"

namespace doctor {

namespace {

constexpr size_t kMaxHead = 8192;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = s[i] == '%' && i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
    int lo = hi >= 0 ? hexValue(s[i + 2]) : -1;
    if (lo < 0) {
      out += s[i];
      continue;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// What a SOCKS5 reply code means (RFC 1928).
std::string socksReason(int code) {
  static const char* const kReasons[] = {"",
                                         "a general failure",
                                         "not allowed by its rules",
                                         "the network is unreachable",
                                         "the host is unreachable",
                                         "connection refused",
                                         "the time to live expired",
                                         "the command is not supported",
                                         "the address type is not supported"};
  if (code > 0 && code < 9) return kReasons[code];
  return base::format("reply %d", {static_cast<long long>(code)});
}

}  // namespace

ProxyLogin loginOf(const std::string& proxyURL) {
  size_t start = proxyURL.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = proxyURL.find_first_of("/?#", start);
  std::string authority = proxyURL.substr(start, end == std::string::npos ? end : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string::npos) return {};
  std::string userinfo = authority.substr(0, at);
  size_t colon = userinfo.find(':');
  ProxyLogin l;
  l.given = true;
  l.user = percentDecoded(userinfo.substr(0, colon));
  if (colon != std::string::npos) l.password = percentDecoded(userinfo.substr(colon + 1));
  return l;
}

base::Err Reader::more() {
  base::Result<std::string> got = c_.receive(4096);
  if (!got.ok()) return got.error();
  if (got->empty()) return base::fail("the connection was closed");
  buf_ += *got;
  return std::nullopt;
}

base::Result<Answer> Reader::head() {
  size_t end;
  while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
    if (buf_.size() > kMaxHead) return base::Error{"no end to the reply's head in 8 KiB"};
    if (base::Err err = more(); err.failed()) return *err;
  }
  std::string line = buf_.substr(0, buf_.find("\r\n"));
  buf_.erase(0, end + 4);
  Answer a;
  if (!base::startsWith(line, "HTTP/")) return base::Error{"the answer is not HTTP"};
  size_t sp = line.find(' ');
  std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
  // A status is three digits from 100 up: "034" is none.
  if (rest.size() >= 3 && rest[0] >= '1' && base::parseDecimal(rest.substr(0, 3)))
    a.status = std::atoi(rest.substr(0, 3).c_str());
  a.text = rest.substr(0, 100);
  if (a.status == 0) return base::Error{"the answer has no status"};
  return a;
}

base::Result<std::string> Reader::exactly(size_t n) {
  while (buf_.size() < n) {
    if (base::Err err = more(); err.failed()) return *err;
  }
  std::string out = buf_.substr(0, n);
  buf_.erase(0, n);
  return out;
}

base::Result<Answer> httpConnect(platform::TCPConnection& c, Reader& r, const std::string& where,
                                 const ProxyLogin& login) {
  std::string request =
      "CONNECT " + where + " HTTP/1.1\r\nHost: " + where + "\r\nUser-Agent: Mozilla/5.0\r\n";
  if (login.given)
    request += "Proxy-Authorization: Basic " +
               base::base64Encode(login.user + ":" + login.password) + "\r\n";
  if (base::Err err = c.send(request + "\r\n"); err.failed()) return *err;
  return r.head();
}

base::Err socks5Connect(platform::TCPConnection& c, Reader& r, const std::string& host, int port,
                        const ProxyLogin& login) {
  if (host.size() > 255) return base::fail("the server's name is too long for SOCKS5");
  std::string greeting =
      login.given ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  if (base::Err err = c.send(greeting); err.failed()) return err;
  base::Result<std::string> method = r.exactly(2);
  if (!method.ok()) return method.error();
  if ((*method)[0] != 5) return base::fail("the proxy does not answer as a SOCKS5 proxy");
  if ((*method)[1] == 2 && login.given) {
    if (login.user.size() > 255 || login.password.size() > 255)
      return base::fail("the user or password is too long for SOCKS5");
    std::string auth = "\x01";
    auth += static_cast<char>(login.user.size());
    auth += login.user;
    auth += static_cast<char>(login.password.size());
    auth += login.password;
    if (base::Err err = c.send(auth); err.failed()) return err;
    base::Result<std::string> verdict = r.exactly(2);
    if (!verdict.ok()) return verdict.error();
    if ((*verdict)[1] != 0) return base::fail("the proxy refused the user and password");
  } else if ((*method)[1] != 0) {
    return base::fail(login.given ? "the proxy takes none of the ways to sign in that frpc offers"
                                  : "the proxy wants a user and password");
  }
  std::string ask("\x05\x01\x00\x03", 4);
  ask += static_cast<char>(host.size());
  ask += host;
  ask += static_cast<char>((port >> 8) & 0xff);
  ask += static_cast<char>(port & 0xff);
  if (base::Err err = c.send(ask); err.failed()) return err;
  base::Result<std::string> reply = r.exactly(4);
  if (!reply.ok()) return reply.error();
  if ((*reply)[0] != 5) return base::fail("the proxy does not answer as a SOCKS5 proxy");
  if ((*reply)[1] != 0)
    return base::fail("the proxy refused: " + socksReason(static_cast<unsigned char>((*reply)[1])));
  // The address the proxy bound, which frpc does not use either: read past
  // it, to where the server's bytes begin.
  size_t bound = 0;
  if ((*reply)[3] == 1) {
    bound = 4;
  } else if ((*reply)[3] == 4) {
    bound = 16;
  } else if ((*reply)[3] == 3) {
    base::Result<std::string> size = r.exactly(1);
    if (!size.ok()) return size.error();
    bound = static_cast<unsigned char>((*size)[0]);
  } else {
    return base::fail("the proxy's answer has an address of an unknown type");
  }
  if (base::Result<std::string> rest = r.exactly(bound + 2); !rest.ok()) return rest.error();
  return std::nullopt;
}

base::Result<Answer> websocketUpgrade(platform::TCPConnection& c, Reader& r,
                                      const std::string& where) {
  // The key is a nonce that only says the client speaks websocket; nothing
  // is carried over the connection once the answer has come.
  std::string request = std::string("GET ") + kWebsocketPath + " HTTP/1.1\r\nHost: " + where +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: cXYgZG9jdG9yIGxvb2tzIQ==\r\n"
                        "Origin: http://" +
                        where + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (base::Err err = c.send(request); err.failed()) return *err;
  return r.head();
}

}  // namespace doctor
