// qv login: check a token with the service and keep it in config.json.
#include "account/account.h"
#include "api/endpoints.h"
#include "base/format.h"
#include "base/printable.h"
#include "base/text.h"
#include "base/version.h"
#include "platform/console.h"
#include "ui/flags.h"

namespace account {

base::Err cmdLogin(const std::vector<std::string>& args) {
  ui::FlagSet flags("login");
  flags.addText("host", "", std::string("quorvelane URL (default ") + base::defaultHost + ")");
  base::Result<std::vector<std::string>> parsed = flags.parse(args);
  if (!parsed.ok()) return parsed.err();
  const std::vector<std::string>& rest = *parsed;
  if (rest.size() != 1)
    return base::fail(base::format("usage: qv login <token>   (create one at %s)",
                                   {api::dashboardURL(base::defaultHost)}));

  base::Result<state::Config> loaded = state::loadConfig();
  if (!loaded.ok()) return loaded.err();
  state::Config& c = *loaded;
  std::string host = flags.get("host");
  if (!host.empty()) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    c.host = host;
  }
  c.token = base::trimSpace(rest[0]);
  api::Me me;
  if (base::Err err = api::fetchMe(c, me); err.failed())
    return base::fail(base::format("login failed: %v", {*err}));
  if (base::Err err = state::saveConfig(c); err.failed()) return err;
  platform::writeOut(
      base::format("Signed in as %s (account %s).\n",
                   {base::printable(me.account.email), base::printable(me.account.id)}));
  return std::nullopt;
}

}  // namespace account
