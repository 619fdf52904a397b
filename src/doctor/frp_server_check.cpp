// The frp server's check: the road frpc takes to it, through the proxy it
// would use (an HTTP proxy's CONNECT, a SOCKS5 proxy's handshake) and, for
// the websocket protocol, frp's upgrade at the end of it.
#include "base/credentials.h"
#include "base/format.h"
#include "base/printable.h"
#include "base/text.h"
#include "doctor/handshakes.h"
#include "doctor/road.h"
#include "platform/proxy.h"
#include "tunnel/frpc_proxy.h"

namespace doctor {

namespace {

// The frp server as the check sees it.
struct Server {
  std::string host;
  int port = 0;
  std::string where;     // "host:port", an IPv6 address in brackets
  std::string protocol;  // "tcp" when the service names none
  std::string label;     // "host:port (protocol)"
};

// The proxy frpc goes through.
struct Proxy {
  std::string url;     // with its user and password, as frpc has it
  std::string shown;   // without them
  std::string scheme;  // "http", "https", "socks5" or "ntlm"
  std::string setting;
  HostPort at;
};

std::string shownAnswer(const Answer& a) { return base::printable(a.text); }

// The websocket upgrade over `c` and its verdict; `via` is " through
// <proxy>" or empty.
Finding upgrade(platform::TCPConnection& c, Reader& r, const Server& s, const std::string& via) {
  base::Result<Answer> a = websocketUpgrade(c, r, s.where);
  const std::string todo =
      "something other than an frp server that takes websocket answers at " + s.where +
      ": check that nothing on the way (a gateway, a filtering proxy) stops websocket, or ask "
      "the service";
  if (!a.ok())
    return failed("frp server",
                  s.label + via + " gave no answer to the websocket upgrade at " + kWebsocketPath +
                      ": " + a.error().msg,
                  todo);
  if (a->status != 101)
    return failed("frp server",
                  s.label + via + " refused the websocket upgrade at " + kWebsocketPath + ": " +
                      shownAnswer(*a),
                  todo);
  return ok("frp server", s.label + via + " takes the websocket upgrade at " + kWebsocketPath +
                              " (" + shownAnswer(*a) + ")");
}

// What to do when an HTTP proxy answers CONNECT with `status`.
std::string connectTodo(int status, const Server& s, const Proxy& p) {
  if (status == 407)
    return "the proxy wants a user and password: give them in its URL "
           "(http://user:password@host:port) in " +
           p.setting;
  return base::format(
      "ask the proxy's administrator to let CONNECT to port %d through, or %s "
      "(%s) so that frpc reaches %s without it",
      {static_cast<long long>(s.port), "leave " + s.host + " out of the proxy",
       platform::proxyBypassSetting(), s.where});
}

// frpc's road through an http or socks5 proxy, and the websocket upgrade
// past it.
Finding throughProxy(Road& road, const Server& s, const Proxy& p) {
  const std::string via = " through " + p.shown;
  base::Result<std::unique_ptr<platform::TCPConnection>> c =
      road.network.open(p.at.host, p.at.port, limits::kFrpServer);
  if (!c.ok())
    return failed("frp server", s.label + via + ": the proxy does not answer: " + c.error().msg,
                  "start the proxy, or correct " + p.setting);
  Reader r(**c);
  ProxyLogin login = loginOf(p.url);
  std::string passed;
  if (p.scheme == "socks5") {
    if (base::Err err = socks5Connect(**c, r, s.host, s.port, login); err.failed())
      return failed("frp server", s.label + via + ": SOCKS5: " + err->msg,
                    "check the proxy's address, user and password in " + p.setting);
    passed = "SOCKS5 connected";
  } else {
    base::Result<Answer> a = httpConnect(**c, r, s.where, login);
    if (!a.ok())
      return failed("frp server", s.label + via + ": no answer to CONNECT: " + a.error().msg,
                    "check that " + p.shown + " is an HTTP proxy, in " + p.setting);
    if (a->status != 200)
      return failed("frp server",
                    s.label + via + ": the proxy answered CONNECT with " + shownAnswer(*a),
                    connectTodo(a->status, s, p));
    passed = "CONNECT: " + shownAnswer(*a);
  }
  if (s.protocol == "websocket") {
    Finding f = upgrade(**c, r, s, via);
    if (f.verdict == Verdict::kOk)
      f.found =
          s.label + via + " (" + passed + ") takes the websocket upgrade at " + kWebsocketPath;
    return f;
  }
  return ok("frp server", s.label + " answers" + via + " (" + passed + ")");
}

// A proxy whose own protocol the doctor does not speak (TLS to an https
// proxy, NTLM): only that it answers.
Finding proxyAnswers(Road& road, const Server& s, const Proxy& p) {
  if (base::Err err = road.network.tryConnect(p.at.host, p.at.port, limits::kFrpServer);
      err.failed())
    return failed("frp server",
                  s.label + " through " + p.shown + ": the proxy does not answer: " + err->msg,
                  "start the proxy, or correct " + p.setting);
  return ok("frp server", s.label + ": frpc goes through " + p.shown +
                              ", which answers (qv does not speak " +
                              (p.scheme == "ntlm" ? "NTLM" : "TLS to a proxy") +
                              ", so the server itself is not tried past it)");
}

// The server does not answer at all.
Finding unanswered(const Server& s, const std::string& why) {
  return failed("frp server", s.label + " does not answer: " + why,
                "a firewall may block outgoing connections to port " + std::to_string(s.port) +
                    "; allow them, or use a network that does");
}

Finding direct(Road& road, const Server& s) {
  if (s.protocol != "websocket") {
    if (base::Err err = road.network.tryConnect(s.host, s.port, limits::kFrpServer); err.failed())
      return unanswered(s, err->msg);
    return ok("frp server", s.label + " answers");
  }
  base::Result<std::unique_ptr<platform::TCPConnection>> c =
      road.network.open(s.host, s.port, limits::kFrpServer);
  if (!c.ok()) return unanswered(s, c.error().msg);
  Reader r(**c);
  return upgrade(**c, r, s, "");
}

}  // namespace

Findings checkFrpServer(Road& road) {
  if (!road.me)
    return {warn("frp server", "not checked: the service gave no address",
                 "mend the service's line first")};
  const api::FrpServer& frp = road.me->frp;
  Server s;
  s.host = frp.serverAddr;
  s.port = frp.serverPort > 0 && frp.serverPort <= 65535 ? static_cast<int>(frp.serverPort) : 7000;
  s.where = bracketed(s.host) + ":" + std::to_string(s.port);
  s.protocol = frp.protocol.empty() ? "tcp" : frp.protocol;
  s.label = s.where + " (" + s.protocol + ")";
  tunnel::FrpcProxy fp = tunnel::frpcProxy(frp);
  if (!fp.refused.empty())
    return {failed("frp server", s.label + ": frpc cannot use the proxy " + fp.refused,
                   "use an http, https, socks5 or ntlm proxy")};
  if (fp.url.empty()) return {direct(road, s)};
  Proxy p;
  p.url = fp.url;
  p.shown = base::withoutCredentials(fp.url);
  p.scheme = base::asciiLower(fp.url.substr(0, fp.url.find("://")));
  p.setting = platform::proxySetting("https://" + s.where + "/");
  std::optional<HostPort> at = proxyAddress(fp.url);
  if (!at)
    return {failed("frp server", s.where + ": no address in the proxy " + p.shown,
                   "correct " + p.setting)};
  p.at = *at;
  if (p.scheme == "http" || p.scheme == "socks5") return {throughProxy(road, s, p)};
  return {proxyAnswers(road, s, p)};
}

}  // namespace doctor
