// One request to the service: the bearer token, JSON in and out, and the
// service's refusals as failures that keep their HTTP status.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "api/records.h"
#include "json/json.h"
#include "state/config.h"

namespace api {

// A request that failed: the message, and when the service refused it, the
// reply's HTTP status. Passed on as a base::Error, it keeps the message only.
struct Failure : base::Error {
  int status = 0;  // the HTTP status of a refused request; 0 for any other failure

  bool isRefusal() const { return status != 0; }
};

// What a request gives: a value, or the failure with its status.
template <typename T>
using Result = base::Result<T, Failure>;

// Reads a successful reply's JSON object onto a record; empty when the
// caller needs no record.
using ReplyReader = std::function<void(json::Fields&)>;

// Sends one request to c.host + path with c.token. A body, when given, is
// sent as compact JSON. Gives the reply's status when it is below 300 (and
// the reply decodes); a refusal is a Failure that keeps the reply's status.
Result<int> call(state::Context& ctx, const state::Config& c, const std::string& method,
                 const std::string& path, const std::optional<json::Value>& body = std::nullopt,
                 const ReplyReader& reply = nullptr);

// call with a time limit of its own on the whole exchange (call's is 20 s).
Result<int> callWithin(state::Context& ctx, std::chrono::milliseconds limit, const state::Config& c,
                       const std::string& method, const std::string& path,
                       const std::optional<json::Value>& body, const ReplyReader& reply);

// The error for a refused reply: the body's "detail" text when the body is
// a JSON object whose "detail" is a text that is not empty, else "HTTP <status>".
Failure refusal(int status, const std::string& body);

// The same with a record of api/records.h as the reply.
template <typename Record>
Result<Record> callFor(state::Context& ctx, const state::Config& c, const std::string& method,
                       const std::string& path, const std::optional<json::Value>& body) {
  Record reply;
  Result<int> done =
      call(ctx, c, method, path, body, [&](json::Fields& f) { readRecord(f, reply); });
  if (!done.ok()) return done.error();
  return reply;
}

// True when the failure is a refusal that asking again will not change:
// a status from 400 to 499 other than 408 and 429.
bool isFatal(const Failure& failure);

}  // namespace api
