// qv status: who is signed in, the plan, and the figures the service reports.
#include "account/account.h"
#include "account/values.h"
#include "api/call.h"
#include "cli/messages.h"
#include "platform/console.h"

namespace {

const json::Value* entry(const std::map<std::string, json::Value>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

void needLogin(const config& c) {
  if (c.Token.empty())
    die("not signed in. Create a token at %s/dashboard, then run: qv login <token>", c.Host);
}

void cmdStatus() {
  config c = loadConfig();
  needLogin(c);
  me m;
  if (Err err = callInto(c, "GET", "/api/v1/me", std::nullopt, m)) die("%v", *err);
  platform::writeOut(format("Account   %s (%s)\nPlan      %s\n",
                            {m.Account.Email, m.Account.ID, m.Plan.Paid ? "paid" : "Free"}));
  platform::writeOut(format(
      "Tunnels   %v online of %v\n",
      {valueText(entry(m.Usage, "tunnels_online")), valueText(entry(m.Limits, "tunnels_online"))}));
  platform::writeOut(format(
      "Bandwidth %s used of %s\n",
      {human(entry(m.Usage, "bandwidth_bytes")), human(entry(m.Limits, "bandwidth_bytes"))}));
}
