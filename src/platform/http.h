// One HTTP(S) request with a limit on the whole exchange: connecting,
// sending, following redirects (at most 10) and reading the body.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when not empty, or when the method is POST
  std::chrono::milliseconds timeout{20000};
  // Reading stops without an error after this many bytes of the body.
  std::uint64_t maxBody = UINT64_MAX;
  // Called as the body arrives with the bytes so far and the announced
  // length (-1 when unknown).
  std::function<void(std::uint64_t got, std::int64_t total)> progress;
};

struct HttpResponse {
  int status = 0;
  std::string body;
  // Set when reading the body failed after the status arrived; body holds
  // what was read.
  Err readError;
};

// A transport failure's message names the method and the URL, e.g.
// `Get "http://127.0.0.1:1/x": connection refused`. A redirect to another
// host does not carry the Authorization header.
Result<HttpResponse> httpRequest(const HttpRequest& request);

}  // namespace platform
