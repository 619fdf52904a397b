// qv http: reserve the name, write frpc's configuration, run frpc, and
// start it again after a growing delay until stopped.
#include "tunnel/supervisor.h"

#include <memory>

#include "api/anonymous_key.h"
#include "api/endpoints.h"
#include "base/printable.h"
#include "frpc/install.h"
#include "platform/console.h"
#include "platform/file.h"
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

// One run of frpc with the configuration file written for it, which is
// removed on every way out, a failed start included.
base::Result<FrpcRunEnd> runOnce(const state::Config& asker, const Prepared& p, const Target& where,
                                 const std::string& frpc, const std::string& claimURL, bool first,
                                 StopQueue& stops) {
  base::Result<FrpcFile> file = writeFrpcConfig(asker, p.me, p.name, where);
  if (!file.ok()) return file.error();
  platform::TempFile config(file->path);
  // Where frpc dials from does not change while qv runs: one line says it.
  if (first && !file->refusedProxy.empty())
    ui::logf(
        "frpc cannot use the proxy %q: it takes http, https, socks5 and ntlm proxies only, "
        "so its configuration names none",
        file->refusedProxy);
  if (first) {
    announce(p, where, claimURL);
  } else {
    ui::logf("tunnel back up: %s", base::printable(p.name.url));
  }
  return runFrpc(frpc, file->path, stops);
}

}  // namespace

ui::Command httpCommand() {
  ui::Command c;
  c.word = "http";
  c.lines = {{"http <port|host:port>", "start a tunnel on a random name"},
             {"http <port> --name myapp", "start a tunnel on a reserved name"}};
  c.usage = kTargetUsage;
  c.flags = {nameFlag()};
  c.run = cmdHTTP;
  return c;
}

base::Err cmdHTTP(const ui::Call& call) { return cmdHTTP(call, frpc::officialSource()); }

base::Err cmdHTTP(const ui::Call& call, const frpc::FrpcSource& release) {
  base::Result<HTTPArgs> parsed = parseHTTPArgs(call);
  if (!parsed.ok()) return parsed.err();
  const HTTPArgs& a = *parsed;
  base::Result<state::Config> loaded = state::loadConfig();
  if (!loaded.ok()) return loaded.err();
  state::Config working = *loaded;

  // Without an account the run uses an anonymous key. It is held here and
  // never saved: a token in a reloaded configuration takes over from it.
  std::string anonToken, claimURL;
  if (working.token.empty()) {
    if (!a.name.empty())
      return base::fail(base::format("--name needs an account: qv login <token> (create one at %s)",
                                     {api::dashboardURL(working.host)}));
    base::Result<api::AnonKey> key = api::anonymousKey(working);
    if (!key.ok()) return key.err();
    anonToken = key->apiKey;
    claimURL = key->claimURL;
  }
  base::Result<std::string> frpc = frpc::ensureFrpc(release);
  if (!frpc.ok()) return frpc.err();

  // The platform's notice thread may outlive this function.
  auto stops = std::make_shared<StopQueue>();
  platform::watchStops([stops] { stops->post(); });

  Backoff restart;
  for (bool first = true;; first = false) {
    base::Result<Prepared> p = prepare(working, anonToken, a.where, a.name, *stops);
    if (!p.ok()) return p.err();
    if (!p->ok) return std::nullopt;
    // The installed frpc is checked again before each start.
    if (!first) frpc = frpc::ensureFrpc(release);
    if (!frpc.ok()) return frpc.err();
    // A stop that came while the name was being reserved ends the run here:
    // no banner, no file with the credentials, no frpc.
    if (stops->take()) return std::nullopt;
    base::Result<FrpcRunEnd> end =
        runOnce(withRunToken(working, anonToken), *p, a.where, *frpc, claimURL, first, *stops);
    if (!end.ok()) return end.err();
    if (end->stopped) return std::nullopt;
    if (end->ran > kLongRun) restart.reset();
    ui::logf("frpc stopped (%v); restarting in %s", end->exit, restart.delay());
    if (stops->waitFor(restart.delay())) return std::nullopt;
    loaded = state::loadConfig();
    if (!loaded.ok()) return loaded.err();
    working = *loaded;
    restart.grow();
  }
}

}  // namespace tunnel
