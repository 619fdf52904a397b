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

namespace {

// The longest line `qv login -` reads: far more than any token.
constexpr size_t kMaxTokenLine = 4096;

// The token as typed, or with "-" the first line of standard input (so
// that it shows neither in the list of processes nor in the shell's
// history; on a terminal asked for and read without echo, so that it is not
// on the screen either); blanks around it removed either way.
base::Result<std::string> tokenArgument(const std::string& arg) {
  if (arg != "-") return base::trimSpace(arg);
  base::Result<std::string> line = platform::readSecretLine("Token: ", kMaxTokenLine);
  if (!line.ok()) return base::Error{base::format("cannot read the token: %v", {line.error()})};
  std::string token = base::trimSpace(*line);
  if (token.empty()) return base::Error{"no token on standard input"};
  return token;
}

}  // namespace

command::Command loginCommand() {
  command::Command c;
  c.word = "login";
  c.lines = {{"login <token>", "sign in (token from the dashboard)"}};
  // The built-in dashboard, whatever host is configured or given.
  c.usage = "<token>   (create one at " + api::dashboardURL(base::defaultHost) + ")";
  c.flags = {{"host", "", std::string("quorvelane URL (default ") + base::defaultHost + ")"}};
  c.run = cmdLogin;
  return c;
}

base::Err cmdLogin(const command::Call& call) {
  state::Context& ctx = call.ctx;
  ui::FlagSet flags(call.command.flags);
  base::Result<std::vector<std::string>> parsed = flags.parse(call.args);
  if (!parsed.ok()) return parsed.err();
  const std::vector<std::string>& rest = *parsed;
  if (rest.size() != 1) return command::badUsage();

  base::Result<state::Config> loaded = state::loadConfig(ctx);
  if (!loaded.ok()) return loaded.err();
  state::Config& c = *loaded;
  std::string host = flags.get("host");
  if (!host.empty()) c.host = state::trimHost(host);
  base::Result<std::string> token = tokenArgument(rest[0]);
  if (!token.ok()) return token.err();
  c.token = *token;
  api::Result<api::Me> me = api::fetchMe(ctx, c);
  if (!me.ok()) return base::fail(base::format("login failed: %v", {me.error()}));
  if (base::Err err = state::saveConfig(ctx, c); err.failed()) return err;
  ctx.writeOut(base::format("Signed in as %s (account %s).\n",
                            {base::printable(me->account.email), base::printable(me->account.id)}));
  return std::nullopt;
}

}  // namespace account
