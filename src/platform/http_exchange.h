// The pieces of httpRequest: URLs, the redirect rules shared by both
// systems, and one exchange without redirects, which each system's
// HTTP library carries out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// An absolute http or https URL.
struct URL {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address without its brackets
  int port = 0;        // the explicit port, else the scheme's default
  std::string target;  // path and query, at least "/"; the fragment is dropped

  bool secure() const { return scheme == "https"; }
  // "host:port" with brackets around an IPv6 address.
  std::string hostPort() const;
};

// Parses an absolute URL; the error says what is wrong with it.
base::Result<URL> parseURL(std::string_view text);

// Resolves a reference (a Location header) against an absolute URL.
std::string resolveURL(std::string_view base, std::string_view ref);

// Same scheme, host and port.
bool sameOrigin(const URL& a, const URL& b);

// True when a reply with this status and Location is a redirect to follow.
bool isRedirect(int status, const std::string& location);

// One request as sent, without following redirects.
struct Hop {
  std::string method;
  std::string url;
  URL parsed;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool sendBody = false;
};

// The first hop of a request. The error is the URL's.
base::Result<Hop> firstHop(const HTTPRequest& request);

// The hop a redirect leads to from `prev`: the method and body rules of the
// status, and the Authorization header only when the new URL has the
// origin of `first`.
base::Result<Hop> nextHop(const Hop& prev, const Hop& first, int status,
                          const std::string& location);

// The reply to one hop.
struct HopReply {
  HTTPResponse response;  // the body is left empty for a redirect
  std::string location;   // the Location header, as sent
};

// The failure text of running out of time.
std::string timeoutText(std::chrono::milliseconds limit);

// The failure text of a body longer than maxBody.
std::string tooLargeText(std::uint64_t maxBody);

// A Content-Length value, spaces and tabs around it aside: its digits as a
// number (UINT64_MAX when they overflow it), or nothing when it is not
// digits alone.
std::optional<std::uint64_t> parseContentLength(std::string_view value);

// The announced length as progress reports it: -1 when there is none.
std::int64_t progressTotal(std::optional<std::uint64_t> length);

// Sends one hop and reads its reply before `deadline`; the body of a reply
// that isRedirect is not read, the body of any other obeys maxBody and
// progress. The error is the bare reason, without the method and the URL.
// Implemented by http_posix.cpp (libcurl) and http_win32.cpp (WinHTTP).
base::Result<HopReply> exchange(const Hop& hop, const HTTPRequest& request,
                                SteadyClock::time_point deadline);

}  // namespace platform
