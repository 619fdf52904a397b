// qv status: who is signed in, the plan, and the figures the service reports.
#include "account/account.h"
#include "account/values.h"
#include "api/endpoints.h"
#include "base/format.h"
#include "base/printable.h"
#include "platform/console.h"
#include "state/config.h"

namespace account {

namespace {

// Gives a pointer into m itself, valid only while m lives and keeps that entry. A missing key
// gives nullptr, while a key present with a JSON null gives a non-null pointer.
const json::Value* entry(const std::map<std::string, json::Value>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

// An error when the configuration holds no token.
base::Err needLogin(const state::Config& c) {
  // Looks only for an empty token; one the service rejects passes here and shows up as the error
  // of fetchMe in cmdStatus.
  if (!c.token.empty()) return std::nullopt;
  return base::fail(base::format("not signed in. Create a token at %s, then run: qv login <token>",
                                 {api::dashboardURL(c.host)}));
}

}  // namespace

command::Command statusCommand() {
  command::Command c;
  c.word = "status";
  c.lines = {{"status", "account, plan and usage"}};
  c.run = cmdStatus;
  return c;
}

// Any arguments are ignored.
base::Err cmdStatus(const command::Call& call) {
  state::Context& ctx = call.ctx;
  base::Result<state::Config> c = state::loadConfig(ctx);
  if (!c.ok()) return c.err();
  if (base::Err err = needLogin(*c); err.failed()) return err;
  api::Result<api::Me> fetched = api::fetchMe(ctx, *c);
  if (!fetched.ok()) return fetched.err();
  const api::Me& m = *fetched;
  ctx.writeOut(base::format("Account   %s (%s)\nPlan      %s\n",
                            {base::printable(m.account.email), base::printable(m.account.id),
                             m.plan.paid ? "paid" : "Free"}));
  ctx.writeOut(base::format(
      "Tunnels   %v online of %v\n",
      {valueText(entry(m.usage, "tunnels_online")), valueText(entry(m.limits, "tunnels_online"))}));
  ctx.writeOut(base::format("Bandwidth %s used of %s\n",
                            {byteCountText(entry(m.usage, "bandwidth_bytes")),
                             byteCountText(entry(m.limits, "bandwidth_bytes"))}));
  return std::nullopt;
}

}  // namespace account
