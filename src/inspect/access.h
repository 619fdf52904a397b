// Who may use the request page: a request must name the page's own
// address in Host and carry the run's secret, in the cookie that the page
// keeps or in the X-Qv-Secret header; POST and DELETE need the header.
#pragma once

#include <string>

#include "base/result.h"

namespace inspect {

// The run's secret: 160 random bits from the system, as 40 hex digits.
base::Result<std::string> newSecret();

// The cookie that keeps the secret, per port (cookies do not tell ports apart).
std::string cookieName(int port);

// What the access rules need of a request.
struct Asked {
  std::string method;
  std::string target;        // path and query
  std::string host;          // the Host header
  std::string secretHeader;  // X-Qv-Secret
  std::string cookie;        // the Cookie header
};

enum class Verdict {
  kAllow,
  kForbidden,
  kEnter,  // GET /?secret=<the secret>: set the cookie and send the browser to /
};

Verdict judge(const Asked& a, const std::string& secret, int port);

// Whether `host` is 127.0.0.1:port, [::1]:port or localhost:port.
bool ownHost(const std::string& host, int port);

// The value of `name` in a query (what follows '?'), not decoded; empty
// when there is none.
std::string queryValue(const std::string& target, const std::string& name);

}  // namespace inspect
