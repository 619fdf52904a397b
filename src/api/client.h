// One request to the service: the bearer token, JSON in and out, and the
// service's refusals as errors that keep their HTTP status.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "api/records.h"
#include "json/json.h"
#include "state/config.h"

namespace api {

// Reads a successful reply's JSON object onto a record; empty when the
// caller needs no record.
using ReplyReader = std::function<void(json::Fields&)>;

// Sends one request to c.host + path with c.token. A body, when given, is
// sent as compact JSON. Gives no error on a status below 300 (and a reply
// that decodes); a refusal is an Error that keeps the reply's HTTP status.
base::Err call(state::Context& ctx, const state::Config& c, const std::string& method,
               const std::string& path, const std::optional<json::Value>& body = std::nullopt,
               const ReplyReader& reply = nullptr);

// call with a time limit of its own on the whole exchange (call's is 20 s).
base::Err callWithin(state::Context& ctx, std::chrono::milliseconds limit, const state::Config& c,
                     const std::string& method, const std::string& path,
                     const std::optional<json::Value>& body, const ReplyReader& reply);

// The error for a refused reply: the body's "detail" text when the body is
// a JSON object whose "detail" is a text that is not empty, else "HTTP <status>".
base::Error refusal(int status, const std::string& body);

// The same with a record of api/records.h as the reply.
template <typename Record>
base::Err callInto(state::Context& ctx, const state::Config& c, const std::string& method,
                   const std::string& path, const std::optional<json::Value>& body, Record& reply) {
  return call(ctx, c, method, path, body, [&](json::Fields& f) { readRecord(f, reply); });
}

// True when the failure is a refusal that asking again will not change:
// a status from 400 to 499 other than 408 and 429.
bool isFatal(const base::Err& failure);

}  // namespace api
