// The service's endpoints as typed calls: the one place that knows their
// paths and request bodies.
#pragma once

#include <string>

#include "api/client.h"
#include "api/records.h"
#include "state/config.h"

namespace api {

// The page of the service at `host` where a user creates a token for qv
// login; every message that sends the user there names it.
std::string dashboardURL(const std::string& host);

// GET /api/v1/me: the account behind c.token.
Result<Me> fetchMe(state::Context& ctx, const state::Config& c);

// GET /api/v1/me without reading the reply: whether the service accepts
// c.token.
Result<int> checkToken(state::Context& ctx, const state::Config& c);

// Whether the service may hand out a random name in place of the one asked
// for.
enum class Fallback { kNone, kRandomName };

// POST /api/v1/names: reserves `name` (left out when empty); with
// Fallback::kRandomName the service may hand out a random name instead.
Result<NameResp> reserveName(state::Context& ctx, const state::Config& c, const std::string& name,
                             Fallback fallback);

// POST /api/v1/anonymous: a new anonymous key. c.token is the placeholder
// the service accepts in place of a real one.
Result<AnonKey> requestAnonymousKey(state::Context& ctx, const state::Config& c);

}  // namespace api
