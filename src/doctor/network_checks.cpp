// The checks that go out on the network: the proxy, the service and the
// target.
#include <chrono>

#include "api/anonymous_key.h"
#include "api/endpoints.h"
#include "base/credentials.h"
#include "base/format.h"
#include "base/printable.h"
#include "base/text.h"
#include "doctor/road.h"
#include "doctor/verdicts.h"
#include "platform/http_exchange.h"
#include "platform/proxy.h"
#include "tunnel/frpc_proxy.h"
#include "tunnel/target.h"

namespace doctor {

namespace {

// checkProxy and checkService look the proxy up by this same URL, so their lines speak of the same
// one.
std::string meURL(const state::Config& c) { return c.host + "/api/v1/me"; }

// The service's answer, with the anonymous key in place of a missing token.
api::Result<api::Me> askMe(Road& road, const state::Config& c) {
  // A copy, so that the anonymous key serves this request and road.config keeps its empty token.
  state::Config asked = c;
  if (asked.token.empty()) {
    base::Result<api::AnonKey> key = api::anonymousKey(road.ctx, c);
    // Returned in the form of a failed fetch, so checkService handles both failures in one place.
    if (!key.ok()) return api::Failure{key.error()};
    asked.token = key->apiKey;
  }
  return api::fetchMe(road.ctx, asked);
}

// The account as the service line shows it.
std::string accountText(const api::Me& me) {
  // Asked first because an anonymous key has no email or id worth showing.
  if (me.account.anonymous) return "an anonymous key, plan Free";
  return base::format("account %s (%s), plan %s",
                      {me.account.email, me.account.id, me.plan.paid ? "paid" : "Free"});
}

// The issuer of the certificate at the service's origin, from a look that
// checks nothing and sends nothing of qv's: through the proxy as the
// requests go, or `direct`. Empty when the look fails.
std::string issuerAt(Road& road, const platform::URL& service, bool direct) {
  platform::HTTPRequest look;
  look.url = "https://" + service.hostPort() + "/";
  look.handshakeOnly = true;
  look.direct = direct;
  look.timeout = limits::kService;  // held to what the check has left
  base::Result<platform::HTTPResponse> got = road.network.request(look);
  return got.ok() ? base::printable(got->issuer) : "";
}

}  // namespace

std::optional<HostPort> proxyAddress(const std::string& proxy) {
  std::string rest = proxy;
  int port = 80;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (base::startsWith(base::asciiLower(rest), "socks")) port = 1080;
    rest = rest.substr(scheme + 3);
  }
  // The scheme has to be gone by now, or the cut at the first slash would leave only "http:".
  rest = rest.substr(0, rest.find('/'));
  // The last "@" ends the credentials, so in "u:p@x@h:3128" the host is h and the password keeps
  // its own "@".
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  std::string host = rest;
  size_t close = rest.rfind(']');
  size_t colon = rest.rfind(':');
  // A colon inside brackets belongs to the IPv6 address. "[::1]" has its last colon before the "]"
  // and keeps the default port; in "[::1]:3128" the colon comes after it and starts the port.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    host = rest.substr(0, colon);
    std::string digits = rest.substr(colon + 1);
    // At most five digits reach stoi, which therefore cannot throw or overflow. "h:" with nothing
    // after the colon is refused rather than given the default.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    port = std::stoi(digits);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // Five digits can still spell 0 or 99999, and "[]" leaves an empty host; both end here.
  if (host.empty() || port < 1 || port > 65535) return std::nullopt;
  return HostPort{host, port};
}

// Expects a host without brackets: "::1" becomes "[::1]", so that a ":port" added after it can be
// told from the address.
std::string bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

base::Result<platform::HTTPResponse> BoundedNetwork::request(const platform::HTTPRequest& r) {
  using std::chrono::milliseconds;
  auto left = std::chrono::duration_cast<milliseconds>(deadline_ - clock_.now());
  if (left <= milliseconds(0))
    return platform::requestFailure(r.method, r.url, "no time left for the check");
  platform::HTTPRequest bounded = r;
  bounded.timeout = std::min(r.timeout, left);
  if (r.handshakeOnly) return inner_.request(bounded);
  bounded.issuer = true;
  base::Result<platform::HTTPResponse> got = inner_.request(bounded);
  if (got.ok()) {
    lastDate_ = got->date;
    lastIssuer_ = got->issuer;
  }
  return got;
}

Findings checkProxy(Road& road) {
  // Silent here, because checkService reports the missing configuration.
  if (!road.config) return {};
  std::string url = meURL(*road.config);
  std::optional<std::string> proxy = platform::proxyFor(url);
  std::string setting = platform::proxySetting(url);
  if (!proxy) return {ok("proxy", "none: qv connects directly (" + setting + " name none)")};
  // The messages use this form only; the full setting, password included, goes no further than
  // proxyAddress.
  std::string shown = base::withoutCredentials(*proxy);
  std::optional<HostPort> at = proxyAddress(*proxy);
  if (!at)
    return {failed("proxy", shown + " from " + setting + " has no address qv can read",
                   "set " + setting + " to http://host:port")};
  // Only a TCP connection is tried: success means that something accepts connections there, not
  // that a request would get through.
  if (base::Err err = road.network.tryConnect(at->host, at->port, limits::kProxy); err.failed())
    return {failed("proxy",
                   base::format("%s from %s does not answer at %s:%d: %s",
                                {shown, setting, bracketed(at->host), at->port, err->msg}),
                   "start the proxy, or correct or remove " + setting)};
  return {ok("proxy", base::format("%s from %s answers at %s:%d (qv and frpc use it)",
                                   {shown, setting, bracketed(at->host), at->port}))};
}

Findings checkService(Road& road) {
  if (!road.config)
    return {failed("service", "not checked: no configuration", "mend the lines above first")};
  const state::Config& c = *road.config;
  std::string url = meURL(c);
  std::optional<std::string> proxy = platform::proxyFor(url);
  std::string setting = platform::proxySetting(url);
  std::string shownProxy = proxy ? base::withoutCredentials(*proxy) : "";
  base::Result<platform::URL> parsed = platform::parseURL(url);
  if (!parsed.ok())
    return {failed("service", "the host " + c.host + " is no URL: " + parsed.error().msg,
                   "set QV_HOST or config.json's host to the service's https:// address")};
  // Without a proxy, the name and the connection first: they say more than
  // the request's failure.
  if (!proxy) {
    if (base::Err err = road.network.tryConnect(parsed->host, parsed->port, limits::kConnect);
        err.failed())
      return {serviceFailure(parsed->hostPort(), err->msg, "", setting)};
  }
  road.network.allow(limits::kService);
  api::Result<api::Me> me = askMe(road, c);
  if (!me.ok()) {
    if (me.error().isRefusal())
      return {serviceRefusal(c.host, me.error().status, me.error().msg, c.loaded.tokenFromEnv)};
    Issuers issuers;
    if (parsed->secure() && isTLSFailure(me.error().msg)) {
      issuers.seen = issuerAt(road, *parsed, false);
      if (proxy) issuers.direct = issuerAt(road, *parsed, true);
    }
    return {serviceFailure(c.host, me.error().msg, shownProxy, setting, issuers)};
  }
  road.me = *me;
  Issuers issuers{base::printable(road.network.lastIssuer()), ""};
  std::string tls = !parsed->secure()      ? "no TLS (http)"
                    : issuers.seen.empty() ? "certificate trusted"
                                           : "certificate trusted, issued by " + issuers.seen;
  Findings out = {ok("service", base::format("%s answers (%s%s): %s",
                                             {c.host, tls, proxy ? ", through " + shownProxy : "",
                                              accountText(*me)}))};
  if (proxy && !issuers.seen.empty()) {
    issuers.direct = issuerAt(road, *parsed, true);
    if (std::optional<Finding> w = interception(c.host, shownProxy, issuers)) out.push_back(*w);
  }
  std::optional<std::int64_t> date = parseHTTPDate(road.network.lastDate());
  if (date) out.push_back(clockFinding(c.host, road.ctx.clock().unixTime() - *date));
  return out;
}

Findings checkTarget(Road& road) {
  if (road.target.empty()) return {};
  base::Result<tunnel::Target> t = tunnel::parseTarget(road.target);
  if (!t.ok()) return {failed("target", t.error().msg, "give a port, or host:port")};
  // The connection needs the address without brackets, while the finding shows t->host as parsed.
  std::string host = t->host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // stoi throws on text that is no number, so this relies on parseTarget letting only numeric
  // ports through.
  int port = std::stoi(t->port);
  base::Err v4 = road.network.tryConnect(host, port, limits::kTarget);
  // Unset means that IPv6 was not tried; set but holding no error means that it answered.
  // targetFinding tells the two apart.
  std::optional<base::Err> v6;
  // "localhost" or another address gets no second attempt. When both run, the check can take 2 s,
  // kTarget for each.
  if (v4.failed() && host == "127.0.0.1")
    v6 = road.network.tryConnect("::1", port, limits::kTarget);
  return {targetFinding(t->host, t->port, v4, v6)};
}

}  // namespace doctor
