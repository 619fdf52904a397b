// Name reservation: the account record and the tunnel name, with retries.
#include "tunnel/prepare.h"

#include "api/call.h"
#include "cli/messages.h"
#include "tunnel/backoff.h"

namespace {

// The name to offer: the user's, else the one remembered for this target,
// else the single old-style remembered name while no target has one.
std::string nameToOffer(const config& c, const target& where, const std::string& name) {
  if (!name.empty()) return name;
  auto it = c.LastNames.find(where.String());
  if (it != c.LastNames.end() && !it->second.empty()) return it->second;
  if (!c.LastName.empty() && c.LastNames.empty()) return c.LastName;
  return "";
}

// One attempt: GET /api/v1/me, then POST /api/v1/names.
Err attempt(const config& asker, const target& where, const std::string& name, prepared& out) {
  if (Err err = callInto(asker, "GET", "/api/v1/me", std::nullopt, out.account)) return err;
  json::Value body = json::Value::object();
  body["fallback_random"] = name.empty();
  std::string offer = nameToOffer(asker, where, name);
  if (!offer.empty()) body["name"] = offer;
  return callInto(asker, "POST", "/api/v1/names", body, out.name);
}

}  // namespace

config withRunToken(const config& working, const std::string& anonToken) {
  config c = working;
  if (c.Token.empty()) c.Token = anonToken;
  return c;
}

prepared prepare(config& working, const std::string& anonToken, const target& where,
                 const std::string& name, StopQueue& stops) {
  Backoff wait;
  for (;;) {
    prepared p;
    Err err = attempt(withRunToken(working, anonToken), where, name, p);
    if (!err) {
      if (p.name.Kind == "random") {
        working.LastNames[where.String()] = p.name.Name;
        working.LastName.clear();
        saveConfig(working);  // the anonymous key is not part of it
      }
      p.ok = true;
      return p;
    }
    if (fatal(err)) die("%v", *err);
    logf("%v; trying again in %s", *err, wait.delay());
    if (stops.waitFor(wait.delay())) return prepared{};
    wait.grow();
  }
}
