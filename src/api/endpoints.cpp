// The service's endpoints.
#include "api/endpoints.h"

#include "api/client.h"

namespace api {

std::string dashboardURL(const std::string& host) { return host + "/dashboard"; }

namespace {

const char* const kMePath = "/api/v1/me";
const char* const kNamesPath = "/api/v1/names";
const char* const kAnonymousPath = "/api/v1/anonymous";

}  // namespace

base::Err fetchMe(state::Context& ctx, const state::Config& c, Me& out) {
  return callInto(ctx, c, "GET", kMePath, std::nullopt, out);
}

base::Err checkToken(state::Context& ctx, const state::Config& c) {
  return call(ctx, c, "GET", kMePath);
}

base::Err reserveName(state::Context& ctx, const state::Config& c, const std::string& name,
                      Fallback fallback, NameResp& out) {
  json::Value body = json::Value::object();
  body["fallback_random"] = fallback == Fallback::RandomName;
  if (!name.empty()) body["name"] = name;
  return callInto(ctx, c, "POST", kNamesPath, body, out);
}

base::Err requestAnonymousKey(state::Context& ctx, const state::Config& c, AnonKey& out) {
  return callInto(ctx, c, "POST", kAnonymousPath, json::Value::object(), out);
}

}  // namespace api
