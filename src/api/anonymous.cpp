// The anonymous key and its cache, anonymous.json.
#include "api/anonymous.h"

#include <chrono>

#include "api/call.h"
#include "cli/messages.h"
#include "platform/fs.h"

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
bool reusable(const config& c, const std::string& path, anonKey& kept) {
  Result<std::string> text = platform::readFile(path);
  if (!text.ok()) return false;
  if (json::decode(*text, [&](json::Fields& f) { readRecord(f, kept); })) return false;
  if (kept.APIKey.empty()) return false;
  if (kept.BaseURL != c.Host) return false;
  if (kept.ExpiresAt <= unixNow() + 600) return false;
  config asKey = c;
  asKey.Token = kept.APIKey;
  return !call(asKey, "GET", "/api/v1/me");
}

}  // namespace

anonKey anonymous(const config& c) {
  std::string dir = home();
  std::string path = platform::joinPath(dir, "anonymous.json");
  anonKey kept;
  if (reusable(c, path, kept)) return kept;

  anonKey fresh;
  config asker = c;
  asker.Token = kPlaceholderToken;
  if (Err err = callInto(asker, "POST", "/api/v1/anonymous", json::Value::object(), fresh))
    die("%v", *err);
  fresh.BaseURL = c.Host;
  // The key serves this run even when it cannot be kept.
  if (!platform::makeDirs(dir, 0700)) platform::replaceFile(path, encodeAnonKey(fresh), 0600);
  return fresh;
}
