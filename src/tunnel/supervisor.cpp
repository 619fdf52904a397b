// qv http: reserve the name, write frpc's configuration, run frpc, and
// start it again after a growing delay until stopped.
#include "tunnel/supervisor.h"

#include <memory>

#include "api/anonymous_key.h"
#include "api/endpoints.h"
#include "base/printable.h"
#include "base/text.h"
#include "base/version.h"
#include "frpc/install.h"
#include "inspect/inspector.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "tunnel/backoff.h"
#include "tunnel/frpc_config.h"
#include "tunnel/frpc_run.h"
#include "tunnel/name_lock.h"
#include "tunnel/prepare.h"

namespace tunnel {

namespace {

// A run longer than this starts the restart delays again from 1 s.
constexpr std::chrono::seconds kLongRun(120);

// The first cycle's banner on standard output.
void announce(state::Context& ctx, const Prepared& p, const Target& where,
              const std::string& claimURL) {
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
  ctx.writeOut(out);
}

// One run of frpc with the configuration file written for it, which is
// removed on every way out, a failed start included.
base::Result<FrpcRunEnd> runOnce(state::Context& ctx, const TunnelRun& run, const Prepared& p,
                                 bool first, StopQueue& stops) {
  base::Result<FrpcFile> file = writeFrpcConfig(ctx, withRunToken(run.working, run.anonToken), p.me,
                                                p.name, run.local.value_or(run.args.where));
  if (!file.ok()) return file.error();
  platform::TempFile config(file->path);
  // Where frpc dials from does not change while qv runs: one line says it.
  if (first && !file->refusedProxy.empty())
    ctx.logf(
        "frpc cannot use the proxy %q: it takes http, https, socks5 and ntlm proxies only, "
        "so its configuration names none",
        file->refusedProxy);
  if (first) {
    announce(ctx, p, run.args.where, run.claimURL);
    if (!run.inspectLine.empty()) ctx.log(run.inspectLine);
  } else {
    ctx.logf("tunnel back up: %s", base::printable(p.name.url));
  }
  return runFrpc(ctx, run.frpc, file->path,
                 roadInfo(p.name.url, p.me.frp, file->proxy, run.args.where), stops);
}

inspect::Options inspectOptions(state::Context& ctx, const Target& where, const InspectAddr& at) {
  inspect::Options o;
  o.targetHost = where.host;
  // The port as typed may carry a sign or leading zeros (+3000, 03000).
  std::string_view digits = where.port;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  std::optional<std::uint64_t> port = base::parseDecimal(digits, 65536);
  o.targetPort = port ? std::to_string(*port) : where.port;
  o.listenHost = at.host;
  o.port = at.port;
  o.portChosen = at.chosen;
  o.version = base::version;
  o.log = [&ctx](const std::string& line) { ctx.log(line); };
  return o;
}

}  // namespace

command::Command httpCommand() {
  command::Command c;
  c.word = "http";
  c.lines = {{"http <port|host:port>", "start a tunnel on a random name"},
             {"http <port> --name myapp", "start a tunnel on a reserved name"}};
  c.usage = kTargetUsage;
  c.flags = {nameFlag()};
  for (const ui::Flag& f : inspectFlags()) c.flags.push_back(f);
  c.run = cmdHTTP;
  return c;
}

base::Err cmdHTTP(const command::Call& call) { return cmdHTTP(call, frpc::officialSource()); }

base::Err cmdHTTP(const command::Call& call, const frpc::FrpcSource& release) {
  base::Result<HTTPArgs> parsed = parseHTTPArgs(call);
  if (!parsed.ok()) return parsed.err();
  base::Result<TunnelRun> run = setUpTunnel(call.ctx, *parsed, release);
  if (!run.ok()) return run.err();
  // With --inspect, frpc dials the relay, which passes everything on to the
  // target; it stops when this function returns.
  std::unique_ptr<inspect::Inspector> inspector;
  if (parsed->inspect) {
    base::Result<std::unique_ptr<inspect::Inspector>> started =
        inspect::Inspector::start(inspectOptions(call.ctx, parsed->where, *parsed->inspect));
    if (!started.ok()) return started.err();
    inspector = std::move(*started);
    run->local = Target{"127.0.0.1", std::to_string(inspector->relayPort())};
    run->inspectLine = "inspect the requests at " + inspector->address();
  }
  // The platform's notice thread may outlive this function; it only posts.
  auto stops = std::make_shared<StopQueue>(call.ctx.clock());
  platform::watchStops([stops] { stops->post(); });
  return superviseTunnel(call.ctx, *run, *stops);
}

base::Result<TunnelRun> setUpTunnel(state::Context& ctx, const HTTPArgs& args,
                                    const frpc::FrpcSource& release) {
  TunnelRun run;
  run.args = args;
  run.release = release;
  base::Result<state::Config> loaded = state::loadConfig(ctx);
  if (!loaded.ok()) return loaded.error();
  run.working = *loaded;

  // Without an account the run uses an anonymous key. It is held here and
  // never saved: a token in a reloaded configuration takes over from it.
  if (run.working.token.empty()) {
    if (!run.args.name.empty())
      return base::Error{
          base::format("--name needs an account: qv login <token> (create one at %s)",
                       {api::dashboardURL(run.working.host)})};
    base::Result<api::AnonKey> key = api::anonymousKey(ctx, run.working);
    if (!key.ok()) return key.error();
    run.anonToken = key->apiKey;
    run.claimURL = key->claimURL;
  }
  base::Result<std::string> frpc = frpc::ensureFrpc(ctx, release);
  if (!frpc.ok()) return frpc.error();
  run.frpc = *frpc;
  return run;
}

base::Err superviseTunnel(state::Context& ctx, TunnelRun& run, StopQueue& stops) {
  Backoff restart;
  NameLock held;  // the name this run serves, for as long as it runs
  for (bool first = true;; first = false) {
    base::Result<Prepared> p =
        prepare(ctx, run.working, run.anonToken, run.args.where, run.args.name, stops);
    if (!p.ok()) return p.err();
    if (p->stopped) return std::nullopt;
    // The installed frpc is checked again before each start.
    if (!first) {
      base::Result<std::string> frpc = frpc::ensureFrpc(ctx, run.release);
      if (!frpc.ok()) return frpc.err();
      run.frpc = *frpc;
    }
    // A stop that came while the name was being reserved ends the run here:
    // no banner, no file with the credentials, no frpc.
    if (stops.take()) return std::nullopt;
    // Before frpc's file is written: a second run on the name touches none
    // of the first one's files.
    if (base::Err err = held.hold(ctx, p->name.name); err.failed()) return err;
    base::Result<FrpcRunEnd> end = runOnce(ctx, run, *p, first, stops);
    if (!end.ok()) return end.err();
    if (end->stopped) return std::nullopt;
    if (end->ran > kLongRun) restart.reset();
    ctx.logf("frpc stopped (%v); restarting in %s", end->exit, restart.delay());
    if (stops.waitFor(restart.delay())) return std::nullopt;
    base::Result<state::Config> loaded = state::loadConfig(ctx);
    if (!loaded.ok()) return loaded.err();
    run.working = *loaded;
    restart.grow();
  }
}

}  // namespace tunnel
