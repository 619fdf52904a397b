// qv service install: checks with the service, then the manager's install.
#include "frpc/install.h"
#include "api/endpoints.h"
#include "base/format.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "service/id.h"
#include "service/manager.h"
#include "service/service.h"
#include "state/config.h"
#include "tunnel/target.h"

namespace service {

namespace {

// Why a program file is not one to run at each log-on.
std::string unsafeReason(const platform::ProgramFile& f) {
  bool itself = f.where == f.path;
  switch (f.why) {
    case platform::Safety::kSafe:
    case platform::Safety::kLinkOtherOwner:  // verdicts on the way to a home, not a file
    case platform::Safety::kLinkInOpenDir:
      break;
    case platform::Safety::kMissing:
      return itself ? "it does not exist" : base::format("%q cannot be looked at", {f.where});
    case platform::Safety::kNotRegular:
      return "it is not a regular file";
    case platform::Safety::kOtherOwner:
      return itself ? "it belongs to another user"
                    : base::format("%q belongs to another user", {f.where});
    case platform::Safety::kOthersCanWrite:
      return itself ? "its group or others can write it"
                    : base::format("others can write in %q", {f.where});
    case platform::Safety::kOthersInAccess:
      return itself ? "its access list lets others change it"
                    : base::format("the access list of %q lets others change it", {f.where});
  }
  return "";
}

// The refusal of a program the background tunnel would run, `what` naming
// it and where it came from.
base::Error unsafeProgram(const std::string& what, const platform::ProgramFile& f) {
  return base::Error{
      base::format("cannot install: %s: %s; the background tunnel runs it at each log-on, so it "
                   "must be a file that only you or the system can change",
                   {what, unsafeReason(f)})};
}

// The absolute path of this program, links resolved, for the tunnel to run
// at each log-on: like QV_FRPC, a file that no one else can change or
// replace.
base::Result<std::string> selfPath() {
  base::Result<std::string> path = platform::executablePath();
  if (!path.ok()) return base::Error{base::format("cannot find the qv binary: %v", {path.error()})};
  platform::ProgramFile f = platform::judgeProgramFile(*path);
  if (f.why != platform::Safety::kSafe) return unsafeProgram(base::format("qv is %q", {f.path}), f);
  return path;
}

// The frpc given in QV_FRPC, found as qv http finds it (a bare name on the
// search path), as an absolute path for the background run (which starts in
// another directory); empty when QV_FRPC is not set. The run starts it at
// each log-on, so it must be a file that no one else can change or replace.
base::Result<std::string> frpcFromEnv(state::Context& ctx) {
  const std::string& frpc = ctx.settings().frpc;
  if (frpc.empty()) return std::string();
  base::Result<std::string> found = platform::findProgram(frpc);
  if (!found.ok())
    return base::Error{base::format("cannot install: QV_FRPC %q: %v", {frpc, found.error()})};
  platform::ProgramFile f = platform::judgeProgramFile(*found);
  if (f.why != platform::Safety::kSafe)
    return unsafeProgram(base::format("QV_FRPC %q names %q", {frpc, f.path}), f);
  return f.path;
}

// The tunnel to install, all but its log folder.
base::Result<Background> describe(state::Context& ctx, const tunnel::HTTPArgs& a) {
  Background b;
  b.id = serviceID(a.where.host, a.where.port, a.name);
  b.target = a.where.text();
  b.name = a.name;
  const base::Result<std::string>& homeDir = ctx.home();
  if (!homeDir.ok()) return homeDir.error();
  b.homeDir = *homeDir;
  base::Result<std::string> exe = selfPath();
  if (!exe.ok()) return exe.error();
  b.exe = *exe;
  base::Result<std::string> frpc = frpcFromEnv(ctx);
  if (!frpc.ok()) return frpc.error();
  b.frpc = *frpc;
  return b;
}

// The account and the name, with the service; frpc, installed.
base::Err checkWithService(state::Context& ctx, const state::Config& c, const tunnel::HTTPArgs& a) {
  if (api::Result<api::Me> me = api::fetchMe(ctx, c); !me.ok()) return me.err();
  if (!a.name.empty()) {
    api::Result<api::NameResp> granted = api::reserveName(ctx, c, a.name, api::Fallback::kNone);
    if (!granted.ok()) return granted.err();
  }
  if (base::Result<std::string> frpc = frpc::ensureFrpc(ctx); !frpc.ok()) return frpc.err();
  return std::nullopt;
}

// The logs folder, made when missing.
base::Result<std::string> makeLogDir(state::Context& ctx) {
  base::Result<std::string> logs = ctx.logDir();
  if (!logs.ok()) return logs;
  if (base::Result<std::string> made = ctx.makeHome(); !made.ok()) return made;
  if (base::Err err = platform::makePrivateDir(*logs); err.failed()) return *err;
  return logs;
}

}  // namespace

base::Err serviceInstall(const command::Call& call) {
  state::Context& ctx = call.ctx;
  base::Result<tunnel::HTTPArgs> parsed = tunnel::parseHTTPArgs(call);
  if (!parsed.ok()) return parsed.err();
  const tunnel::HTTPArgs& a = *parsed;
  base::Result<state::Config> loaded = state::loadConfig(ctx);
  if (!loaded.ok()) return loaded.err();
  const state::Config& c = *loaded;
  if (c.token.empty())
    return base::fail(base::format(
        "background services need an account (anonymous tunnels expire after 24 hours): qv login "
        "<token>, token from %s",
        {api::dashboardURL(c.host)}));
  base::Result<Background> b = describe(ctx, a);
  if (!b.ok()) return b.err();
  Manager& m = ctx.services();
  if (base::Err err = m.checkInstall(*b); err.failed()) return err;

  if (base::Err err = checkWithService(ctx, c, a); err.failed()) return err;
  // The background run reads config.json alone: it gets the host and the
  // token just checked, QV_HOST and QV_TOKEN included.
  if (base::Err err = state::saveConfig(ctx, c); err.failed()) return err;

  base::Result<std::string> logs = makeLogDir(ctx);
  if (!logs.ok()) return logs.err();
  b->logDir = *logs;
  base::Result<std::string> installed = m.install(*b);
  if (!installed.ok()) return installed.err();
  std::string out = *installed;
  if (a.name.empty())
    out +=
        "Note: without --name the URL is a random name. It stays the same across restarts, but "
        "changes if the\n"
        "service is down for more than 10 minutes. Reserved names (paid plans) never change.\n";
  out += "Status: qv service status " + shortID(b->id) + "   Logs: qv service logs " +
         shortID(b->id) + "\n";
  out += m.installNote();
  ctx.writeOut(out);
  return std::nullopt;
}

}  // namespace service
