// The doctor's judgements, apart from the checks that gather their facts:
// the clock's offset from a reply's Date, the reason a request to the
// service failed, and the answers of the target's two addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "doctor/finding.h"

namespace doctor {

// An HTTP date (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") as Unix
// seconds; nothing for any other text.
std::optional<std::int64_t> parseHTTPDate(const std::string& text);

// The clock's line: ok within 60 s of the service's Date, a warning beyond.
// `offset` is this machine's time minus the service's, in seconds.
Finding clockFinding(const std::string& host, std::int64_t offset);

// The issuer of the service's certificate as the doctor saw it on the way
// its requests take (through the proxy, when one is in use) and, when a
// proxy is in use, without it; printable, each empty when it was not read.
struct Issuers {
  std::string seen;
  std::string direct;
};

// Whether a failed request's reason is one of TLS: the handshake, or a
// certificate that is not trusted.
bool isTLSFailure(const std::string& reason);

// What went wrong on the way to the service and what to do about it, from
// the failed request's text: a name that does not resolve, a connection
// refused or timed out, a certificate that is not trusted (and who issued
// it; through a proxy, unless the certificate is the same without it, a
// proxy that intercepts TLS), the proxy's own refusal. `proxy` is the proxy
// the request went through (empty: none) and `proxySetting` where that
// proxy is set.
Finding serviceFailure(const std::string& host, const std::string& reason, const std::string& proxy,
                       const std::string& proxySetting, const Issuers& issuers = {});

// With a proxy in use and the certificate trusted: a warning when the
// certificate through the proxy has another issuer than without it (the
// proxy intercepts TLS with a root certificate this machine trusts);
// nothing when they agree or one of them is unknown.
std::optional<Finding> interception(const std::string& host, const std::string& proxy,
                                    const Issuers& issuers);

// The service refused the token (HTTP 401 or 403), or answered otherwise.
Finding serviceRefusal(const std::string& host, int status, const std::string& detail,
                       bool tokenFromEnv);

// The target's line, from the attempts at `host:port` and, for the
// default 127.0.0.1, at [::1] (`v6` is set only then).
Finding targetFinding(const std::string& host, const std::string& port, const base::Err& v4,
                      const std::optional<base::Err>& v6);

}  // namespace doctor
