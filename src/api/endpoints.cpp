// The service's endpoints.
#include "api/endpoints.h"

#include "api/client.h"

namespace api {

// Maps each service operation to a method, path and body, and leaves sending, decoding and
// refusals to call and callFor. The functions keep no state; host and token come from the Config
// passed in.
std::string dashboardURL(const std::string& host) { return host + "/dashboard"; }

namespace {

const char* const kMePath = "/api/v1/me";
const char* const kNamesPath = "/api/v1/names";
const char* const kAnonymousPath = "/api/v1/anonymous";

}  // namespace

Result<Me> fetchMe(state::Context& ctx, const state::Config& c) {
  return callFor<Me>(ctx, c, "GET", kMePath, std::nullopt);
}

// With no reader given, call never decodes the body, so a status below 300 is enough to succeed.
Result<int> checkToken(state::Context& ctx, const state::Config& c) {
  return call(ctx, c, "GET", kMePath);
}

Result<NameResp> reserveName(state::Context& ctx, const state::Config& c, const std::string& name,
                             Fallback fallback) {
  json::Value body = json::Value::object();
  // Sent on each request, false included; only the name may be absent.
  body["fallback_random"] = fallback == Fallback::kRandomName;
  if (!name.empty()) body["name"] = name;
  return callFor<NameResp>(ctx, c, "POST", kNamesPath, body);
}

Result<AnonKey> requestAnonymousKey(state::Context& ctx, const state::Config& c) {
  return callFor<AnonKey>(ctx, c, "POST", kAnonymousPath, json::Value::object());
}

}  // namespace api
