// The inspector's routes: the page, the JSON API and its HAR export, after
// the access rules (access.h). The event stream (GET /api/events) is the
// server's own (server.cpp).
#pragma once

#include <string>
#include <vector>

#include "inspect/exchange.h"
#include "inspect/hub.h"

namespace inspect {

struct Request {
  std::string method;
  std::string target;  // path and query
  std::vector<Header> headers;
  std::string body;
};

struct Reply {
  int status = 200;
  std::string type;  // Content-Type; none without a body
  std::string body;
  std::vector<Header> headers;  // more headers (Set-Cookie, Location, ...)
};

// What the page holds where the run's secret goes.
inline constexpr const char* kSecretMark = "__QV_SECRET__";

// The page with the secret in place of each kSecretMark.
std::string pageFor(const std::string& secret);

// The answer to a request that is not the event stream.
Reply route(Hub& hub, const Request& r);

// Whether the request asks for the event stream (and may have it).
bool eventStream(const Hub& hub, const Request& r);

}  // namespace inspect
