// qv http: reserve the name, write frpc's configuration, run frpc, and
// start it again after a growing delay until stopped.
#include "tunnel/supervisor.h"

#include <memory>

#include "api/anonymous_key.h"
#include "base/printable.h"
#include "frpc/install.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "tunnel/backoff.h"
#include "tunnel/frpc_config.h"
#include "tunnel/frpc_run.h"
#include "tunnel/prepare.h"
#include "ui/messages.h"

namespace tunnel {

namespace {

// A run longer than this starts the restart delays again from 1 s.
constexpr std::chrono::seconds kLongRun(120);

// The first cycle's banner on standard output.
void announce(const Prepared& p, const Target& where, const std::string& claimURL) {
  std::string out = base::format("quorvelane: %s \u2192 http://%s\n",
                                 {base::printable(p.name.url), where.text()});
  if (p.me.account.anonymous && !claimURL.empty()) {
    out += "Anonymous tunnel (no qv login): 1 tunnel, 60-minute sessions, gone after 24 hours.\n";
    out += base::format("Keep it: open %s and sign in.\n", {base::printable(claimURL)});
  } else if (!p.me.plan.paid) {
    out +=
        "Free plan: browsers see a short warning page first; sessions last 2 hours, then qv "
        "reconnects.\n";
  }
  out += "Press Ctrl-C to stop.\n";
  platform::writeOut(out);
}

}  // namespace

void cmdHTTP(const std::vector<std::string>& args) { cmdHTTP(args, frpc::officialSource()); }

void cmdHTTP(const std::vector<std::string>& args, const frpc::FrpcSource& release) {
  HttpArgs a = parseHTTPArgs("http", args);
  state::Config working = state::loadConfig();

  // Without an account the run uses an anonymous key. It is held here and
  // never saved: a token in a reloaded configuration takes over from it.
  std::string anonToken, claimURL;
  if (working.token.empty()) {
    if (!a.name.empty())
      ui::die("--name needs an account: qv login <token> (create one at %s/dashboard)",
              working.host);
    api::AnonKey key = api::anonymousKey(working);
    anonToken = key.apiKey;
    claimURL = key.claimURL;
  }
  std::string frpc = frpc::ensureFrpc(release);

  // The platform's notice thread may outlive this function.
  auto stops = std::make_shared<StopQueue>();
  platform::watchStops([stops] { stops->post(); });

  Backoff restart;
  for (bool first = true;; first = false) {
    Prepared p = prepare(working, anonToken, a.where, a.name, *stops);
    if (!p.ok) return;
    // The installed frpc is checked again before each start.
    if (!first) frpc = frpc::ensureFrpc(release);
    // A stop that came while the name was being reserved ends the run here:
    // no banner, no file with the credentials, no frpc.
    if (stops->take()) return;
    std::string file = writeFrpcConfig(withRunToken(working, anonToken), p.me, p.name, a.where);
    if (first) {
      announce(p, a.where, claimURL);
    } else {
      ui::logf("tunnel back up: %s", base::printable(p.name.url));
    }

    FrpcRunEnd end = runFrpc(frpc, file, *stops);
    platform::removeFile(file);
    if (end.stopped) return;
    if (end.ran > kLongRun) restart.reset();
    ui::logf("frpc stopped (%v); restarting in %s", end.exit, restart.delay());
    if (stops->waitFor(restart.delay())) return;
    working = state::loadConfig();
    restart.grow();
  }
}

}  // namespace tunnel
