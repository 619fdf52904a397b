// The doctor's judgements over facts the checks gathered.
#include "doctor/verdicts.h"

#include <cstdlib>

#include "base/format.h"
#include "base/text.h"
#include "platform/http_exchange.h"
#include "platform/proxy.h"

namespace doctor {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  // Division rounded down: for January of year 0, y is -1 and the era must be -1, where plain
  // division would give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 and February 11. The unsigned wrap of -3 cancels out for m > 2. For 6
  // November: (153 * 8 + 2) / 5 = 245 days before the month, plus 5, gives 250.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 6 November 1994: 4 * 146097 + 144155 - 719468 = 9075.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// `n` digits at `pos` as a number; -1 when they are not all digits.
int digits(const std::string& s, size_t pos, size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    // Signs and spaces are refused too, so "+6" or " 6" gives -1 where atoi would give 6.
    if (s[i] < '0' || s[i] > '9') return -1;
    // Cannot overflow for the callers here, which ask for four digits at most.
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Only `text` is lowered, so `part` must be written in lower case or it never matches.
bool has(const std::string& text, const char* part) {
  return base::asciiLower(text).find(part) != std::string::npos;
}

// The host name of the service's URL, for the setting that leaves it out
// of the proxy.
std::string hostName(const std::string& host) {
  base::Result<platform::URL> u = platform::parseURL(host);
  return u.ok() ? u->host : host;
}

std::string bypass(const std::string& host) {
  return "leave " + hostName(host) + " out of the proxy (" + platform::proxyBypassSetting() + ")";
}

// A certificate that is not trusted, and who issued it.
Finding untrusted(const std::string& host, const std::string& reason, const std::string& proxy,
                  const Issuers& issuers) {
  const std::string& issuer = issuers.seen;
  const std::string by = issuer.empty() ? "" : " (issued by " + issuer + ")";
  const std::string checkHost =
      "check the address in QV_HOST or config.json's host; on a network that inspects TLS, add "
      "its root certificate to the system's trusted certificates";
  if (proxy.empty())
    return failed("service", "the certificate of " + host + " is not trusted" + by + ": " + reason,
                  checkHost);
  if (!issuer.empty() && issuer == issuers.direct)
    return failed("service",
                  "the certificate of " + host + " is not trusted, through the proxy " + proxy +
                      " as without it (issued by " + issuer + " both ways): " + reason,
                  checkHost);
  std::string found = "the certificate of " + host + " is not trusted through the proxy " + proxy;
  if (!issuer.empty()) found += ", which shows one issued by " + issuer;
  if (!issuers.direct.empty()) found += " (without the proxy: " + issuers.direct + ")";
  return failed("service",
                found + ": " + proxy + " is most likely a TLS-intercepting proxy: " + reason,
                "add the proxy's root certificate" + (issuer.empty() ? "" : " (" + issuer + ")") +
                    " to the system's trusted certificates (or SSL_CERT_FILE), or turn off its "
                    "TLS inspection for " +
                    host + ", or " + bypass(host));
}

}  // namespace

bool isTLSFailure(const std::string& reason) {
  return has(reason, "certificate") || has(reason, "ssl") || has(reason, "tls");
}

std::optional<std::int64_t> parseHTTPDate(const std::string& text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 bytes, every field in its place.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length comes first: the indexing and compare() calls after it need all 29 bytes to be
  // there. The weekday's three letters are not looked at.
  if (text.size() != 29 || text.compare(3, 2, ", ") != 0 || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.compare(25, 4, " GMT") != 0)
    return std::nullopt;
  // Stays 0 when no name matches, which the range test below refuses. The match is case-sensitive.
  unsigned month = 0;
  for (unsigned i = 0; i < 12; ++i) {
    if (text.compare(8, 3, kMonths[i]) == 0) month = i + 1;
  }
  int day = digits(text, 5, 2), year = digits(text, 12, 4);
  int h = digits(text, 17, 2), m = digits(text, 20, 2), s = digits(text, 23, 2);
  // The -1 that digits() gives for bad text falls outside these ranges as well. Second 60 is let
  // through for leap seconds and counts as the first second of the next minute.
  if (month == 0 || day < 1 || day > 31 || year < 0 || h < 0 || h > 23 || m < 0 || m > 59 ||
      s < 0 || s > 60)
    return std::nullopt;
  // The sum is made in 64 bits, so dates after 2038 fit. The example above gives 9075 * 86400 +
  // 31777 = 784111777.
  return daysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + std::int64_t{h} * 3600 +
         std::int64_t{m} * 60 + s;
}

Finding clockFinding(const std::string& host, std::int64_t offset) {
  std::int64_t apart = std::llabs(offset);
  std::string side = offset > 0 ? "ahead of" : "behind";
  // Exactly 60 s either way is still ok; the warning starts at 61.
  if (apart <= 60)
    return ok("clock", base::format("within %d s of %s", {static_cast<long long>(apart), host}));
  return warn("clock",
              base::format("this machine's clock is %d s %s %s's",
                           {static_cast<long long>(apart), side, host}),
              "set the clock right (turn on the system's time synchronisation); certificates and "
              "keys that expire are judged by it");
}

Finding serviceFailure(const std::string& host, const std::string& reason, const std::string& proxy,
                       const std::string& proxySetting, const Issuers& issuers) {
  const std::string via = proxy.empty() ? "" : " through the proxy " + proxy;
  const std::string found = host + via + ": " + reason;
  if (isTLSFailure(reason)) return untrusted(host, reason, proxy, issuers);
  if (!proxy.empty() &&
      (has(reason, "proxy") || has(reason, "connect tunnel") || has(reason, "407")))
    return failed("service", "the proxy refused" + via + ": " + reason,
                  "check the proxy's address and credentials in " + proxySetting);
  if (has(reason, "resolve") || has(reason, "name not") || has(reason, "no such host"))
    return failed("service", found,
                  "check the host in QV_HOST or config.json, and the network's name resolution");
  return failed("service", found,
                "check that " + host + " is the service's address (QV_HOST or config.json's host)" +
                    (proxy.empty() ? "" : " and that the proxy in " + proxySetting + " works") +
                    ", and the network");
}

std::optional<Finding> interception(const std::string& host, const std::string& proxy,
                                    const Issuers& issuers) {
  if (proxy.empty() || issuers.seen.empty() || issuers.direct.empty() ||
      issuers.seen == issuers.direct)
    return std::nullopt;
  return warn("service",
              proxy + " is a TLS-intercepting proxy: through it the certificate of " + host +
                  " is issued by " + issuers.seen + ", without it by " + issuers.direct +
                  " (this machine trusts the proxy's root certificate)",
              "nothing, if the network means to inspect TLS; else turn off its TLS inspection "
              "for " +
                  host + ", or " + bypass(host));
}

Finding serviceRefusal(const std::string& host, int status, const std::string& detail,
                       bool tokenFromEnv) {
  std::string found =
      base::format("%s refused GET /api/v1/me with HTTP %d: %s", {host, status, detail});
  // These two statuses concern the token, so the remedy depends on where it came from: one in
  // QV_TOKEN is changed in the environment. Other statuses ignore tokenFromEnv.
  if (status == 401 || status == 403)
    return failed("service", found,
                  tokenFromEnv ? "set QV_TOKEN to a token of your account, or unset it"
                               : "sign in again: qv login <token>");
  return failed("service", found, "try again later; qv status shows the same answer");
}

Finding targetFinding(const std::string& host, const std::string& port, const base::Err& v4,
                      const std::optional<base::Err>& v6) {
  std::string where = host + ":" + port;
  // Has to come first: the branches below read v4->msg, which exists only after a failure.
  if (v4.ok()) return ok("target", where + " answers");
  // The outer test asks whether IPv6 was tried, the inner one whether it answered. If both
  // addresses failed, only the reason of v4 is shown.
  if (v6 && v6->ok())
    return failed("target",
                  where + " does not answer (" + v4->msg + "), but [::1]:" + port +
                      " does: the service listens on IPv6 only",
                  "qv http [::1]:" + port);
  return failed("target", where + " does not answer: " + v4->msg,
                "start your service on " + where + ", or give qv doctor the port it listens on");
}

}  // namespace doctor
