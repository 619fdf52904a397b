// The anonymous key and its cache, anonymous.json.
#include "api/anonymous_key.h"

#include "api/endpoints.h"
#include "platform/fs.h"

namespace api {

namespace {

// The service accepts this word in place of a token when it hands out a
// new anonymous key.
const char* const kPlaceholderToken = "anonymous";

// The kept key, when it can be read whole, came from this base URL, has
// more than ten minutes left and the service still accepts it.
bool reusable(state::Context& ctx, const state::Config& c, const std::string& path, AnonKey& kept) {
  base::Result<std::string> text = platform::readFile(path);
  if (!text.ok()) return false;
  if (json::decode(*text, [&](json::Fields& f) { readRecord(f, kept); }).failed()) return false;
  if (kept.apiKey.empty()) return false;
  if (kept.baseURL != c.host) return false;
  if (kept.expiresAt <= ctx.clock().unixTime() + 600) return false;
  state::Config asKey = c;
  asKey.token = kept.apiKey;
  return checkToken(ctx, asKey).ok();
}

}  // namespace

base::Result<AnonKey> anonymousKey(state::Context& ctx, const state::Config& c) {
  const base::Result<std::string>& dir = ctx.home();
  if (!dir.ok()) return dir.error();
  std::string path = platform::joinPath(*dir, "anonymous.json");
  AnonKey kept;
  if (reusable(ctx, c, path, kept)) return kept;

  state::Config asker = c;
  asker.token = kPlaceholderToken;
  Result<AnonKey> asked = requestAnonymousKey(ctx, asker);
  if (!asked.ok()) return asked.error();
  AnonKey fresh = *asked;
  fresh.baseURL = c.host;
  // The key serves this run even when it cannot be kept.
  if (ctx.makeHome().ok()) (void)platform::replaceFile(path, encodeAnonKey(fresh), 0600);
  return fresh;
}

}  // namespace api
