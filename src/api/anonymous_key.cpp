// The anonymous key and its cache, anonymous.json.
#include "api/anonymous_key.h"
#include "state/home.h"

#include <chrono>

#include "api/endpoints.h"
#include "platform/fs.h"
#include "ui/messages.h"

namespace api {

namespace {

// The service accepts this word in place of a token when it hands out a
// new anonymous key.
const char* const kPlaceholderToken = "anonymous";

std::int64_t unixNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The kept key, when it can be read whole, came from this base URL, has
// more than ten minutes left and the service still accepts it.
bool reusable(const state::Config& c, const std::string& path, AnonKey& kept) {
  base::Result<std::string> text = platform::readFile(path);
  if (!text.ok()) return false;
  if (json::decode(*text, [&](json::Fields& f) { readRecord(f, kept); })) return false;
  if (kept.apiKey.empty()) return false;
  if (kept.baseURL != c.host) return false;
  if (kept.expiresAt <= unixNow() + 600) return false;
  state::Config asKey = c;
  asKey.token = kept.apiKey;
  return !checkToken(asKey);
}

}  // namespace

AnonKey anonymousKey(const state::Config& c) {
  std::string dir = state::home();
  std::string path = platform::joinPath(dir, "anonymous.json");
  AnonKey kept;
  if (reusable(c, path, kept)) return kept;

  AnonKey fresh;
  state::Config asker = c;
  asker.token = kPlaceholderToken;
  if (base::Err err = requestAnonymousKey(asker, fresh)) ui::die("%v", *err);
  fresh.baseURL = c.host;
  // The key serves this run even when it cannot be kept.
  if (!state::makeHome()) platform::replaceFile(path, encodeAnonKey(fresh), 0600);
  return fresh;
}

}  // namespace api
