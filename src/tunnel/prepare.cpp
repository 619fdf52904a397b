// Name reservation: the account record and the tunnel name, with retries.
#include "tunnel/prepare.h"

#include "api/client.h"
#include "api/endpoints.h"
#include "tunnel/backoff.h"
#include "tunnel/frpc_config.h"

namespace tunnel {

namespace {

// The name to offer: the user's, else the one remembered for this target,
// else the single old-style remembered name while no target has one.
std::string nameToOffer(const state::Config& c, const Target& where, const std::string& name) {
  if (!name.empty()) return name;
  auto it = c.lastNames.find(where.text());
  if (it != c.lastNames.end() && !it->second.empty()) return it->second;
  if (!c.lastName.empty() && c.lastNames.empty()) return c.lastName;
  return "";
}

// One attempt: GET /api/v1/me, then POST /api/v1/names.
api::Result<Prepared> attempt(state::Context& ctx, const state::Config& asker, const Target& where,
                              const std::string& name) {
  api::Result<api::Me> me = api::fetchMe(ctx, asker);
  if (!me.ok()) return me.error();
  std::string offer = nameToOffer(asker, where, name);
  // Without a name of the user's, any name will do.
  api::Fallback fallback = name.empty() ? api::Fallback::kRandomName : api::Fallback::kNone;
  api::Result<api::NameResp> granted = api::reserveName(ctx, asker, offer, fallback);
  if (!granted.ok()) return granted.error();
  return Prepared{*me, *granted};
}

}  // namespace

state::Config withRunToken(const state::Config& working, const std::string& anonToken) {
  state::Config c = working;
  if (c.token.empty()) c.token = anonToken;
  return c;
}

base::Result<Prepared> prepare(state::Context& ctx, state::Config& working,
                               const std::string& anonToken, const Target& where,
                               const std::string& name, StopQueue& stops) {
  Backoff wait;
  for (;;) {
    api::Result<Prepared> tried = attempt(ctx, withRunToken(working, anonToken), where, name);
    if (tried.ok()) {
      Prepared p = *tried;
      // A name the service sent is checked before it is remembered.
      if (base::Err bad = checkTunnelName(p.name.name); bad.failed()) return *bad;
      if (p.name.kind == "random") {
        working.lastNames[where.text()] = p.name.name;
        working.lastName.clear();
        // The anonymous key is not part of it.
        if (base::Err saved = state::saveConfig(ctx, working); saved.failed()) return *saved;
      }
      return p;
    }
    if (api::isFatal(tried.error())) return tried.error();
    ctx.logf("%v; trying again in %s", tried.error(), wait.delay());
    if (stops.waitFor(wait.delay())) {
      Prepared none;
      none.stopped = true;
      return none;
    }
    wait.grow();
  }
}

}  // namespace tunnel
