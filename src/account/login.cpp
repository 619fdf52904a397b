// qv login: check a token with the service and keep it in config.json.
#include "account/account.h"
#include "api/endpoints.h"
#include "base/printable.h"
#include "base/text.h"
#include "base/version.h"
#include "platform/console.h"
#include "ui/flags.h"
#include "ui/messages.h"

namespace account {

void cmdLogin(const std::vector<std::string>& args) {
  ui::FlagSet flags("login");
  flags.addText("host", "", std::string("quorvelane URL (default ") + base::defaultHost + ")");
  std::vector<std::string> rest = flags.parse(args);
  if (rest.size() != 1)
    ui::die("usage: qv login <token>   (create one at %s/dashboard)", base::defaultHost);

  state::Config c = state::loadConfig();
  std::string host = flags.get("host");
  if (!host.empty()) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    c.host = host;
  }
  c.token = base::trimSpace(rest[0]);
  api::Me me;
  if (base::Err err = api::fetchMe(c, me)) ui::die("login failed: %v", *err);
  state::saveConfig(c);
  platform::writeOut(
      base::format("Signed in as %s (account %s).\n",
                   {base::printable(me.account.email), base::printable(me.account.id)}));
}

}  // namespace account
