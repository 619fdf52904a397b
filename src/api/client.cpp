// Requests to the service: headers, JSON bodies and the service's refusals.
#include "api/client.h"

#include "base/printable.h"
#include "base/version.h"
#include "platform/http.h"

namespace api {

namespace {

// The largest reply the service's records come in; none needs more than a
// few kilobytes. A reply is parsed whole, and a wide one (many small values)
// takes several times its size once parsed: the bound keeps that small.
constexpr std::uint64_t kMaxReply = 64 << 10;

// A failure of the transport, with no status.
Failure failure(base::Error error) { return Failure{std::move(error)}; }

}  // namespace

Result<int> call(state::Context& ctx, const state::Config& c, const std::string& method,
                 const std::string& path, const std::optional<json::Value>& body,
                 const ReplyReader& reply) {
  return callWithin(ctx, std::chrono::seconds(20), c, method, path, body, reply);
}

Result<int> callWithin(state::Context& ctx, std::chrono::milliseconds limit, const state::Config& c,
                       const std::string& method, const std::string& path,
                       const std::optional<json::Value>& body, const ReplyReader& reply) {
  platform::HTTPRequest request;
  request.method = method;
  request.url = c.host + path;
  if (body) request.body = json::encode(*body);
  request.headers = {
      {"Authorization", "Bearer " + c.token},
      {"Content-Type", "application/json"},
      {"User-Agent", std::string("qv/") + base::version},
  };
  request.timeout = limit;
  request.maxBody = kMaxReply;

  base::Result<platform::HTTPResponse> response = ctx.network().request(request);
  if (!response.ok()) return failure(response.error());
  // A reply cut short is no reply: the connection failed (a TLS failure
  // behind a proxy, a reset, the time limit) and what arrived proves nothing.
  if (response->readError.failed())
    return failure(platform::requestFailure(method, request.url, response->readError->msg));
  if (response->status >= 300) return refusal(response->status, response->body);
  if (reply) {
    // The text of a reply that does not decode may hold its bytes.
    if (base::Err err = json::decode(response->body, reply); err.failed())
      return failure(base::Error{base::printable(err->msg)});
  }
  return response->status;
}

Failure refusal(int status, const std::string& body) {
  std::string detail;
  base::Err err = json::decode(body, [&](json::Fields& f) { f.text("detail", detail); });
  if (err.failed() || detail.empty()) detail = "HTTP " + std::to_string(status);
  return Failure{base::Error{base::printable(detail)}, status};
}

bool isFatal(const Failure& failure) {
  if (!failure.isRefusal()) return false;
  int s = failure.status;
  return s >= 400 && s <= 499 && s != 408 && s != 429;
}

}  // namespace api
