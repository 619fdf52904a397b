// qv doctor: the command's row, its arguments, the checks in order and the
// report.
#include "doctor/doctor.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/text.h"
#include "service/manager.h"

namespace doctor {

namespace {

struct Options {
  bool json = false;
  std::string target;
};

// `--json` anywhere, at most one target, and the flag parser's -h and
// complaints for anything else that starts with "-".
base::Result<Options> parseArgs(const command::Call& call) {
  Options o;
  std::vector<std::string> positional;
  std::vector<std::string> args;
  for (const std::string& a : call.args) {
    if (a == "--json" || a == "-json")
      o.json = true;
    else
      args.push_back(a);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (!base::startsWith(args[i], "-")) {
      positional.push_back(args[i]);
      continue;
    }
    ui::FlagSet flags({});
    base::Result<std::vector<std::string>> rest =
        flags.parse(std::vector<std::string>(args.begin() + static_cast<long>(i), args.end()));
    if (!rest.ok()) return rest.error();
    positional.insert(positional.end(), rest->begin(), rest->end());
    break;
  }
  if (positional.size() > 1) return command::badUsage();
  if (!positional.empty()) o.target = positional[0];
  return o;
}

// Runs `work` on a thread of its own and gives its result, or an error
// once `limit` has passed; a late result is dropped when it comes.
template <typename T, typename Work>
base::Result<T> within(std::chrono::milliseconds limit, Work work) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<base::Result<T>> result;
  };
  auto slot = std::make_shared<Slot>();
  std::thread([slot, work]() {
    base::Result<T> r = work();
    std::lock_guard<std::mutex> lock(slot->m);
    slot->result = std::move(r);
    slot->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(slot->m);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->result.has_value(); }))
    return base::Error{
        base::format("no answer within %d ms", {static_cast<long long>(limit.count())})};
  return std::move(*slot->result);
}

// The context's tools and service manager, within the checks' limits. The
// context outlives a late answer: the run ends with the process.
base::Result<std::string> programOutput(state::Context& ctx, const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit) {
  return within<std::string>(
      limit, [&ctx, program, args] { return ctx.processes().output(program, args); });
}

base::Result<std::vector<std::pair<std::string, bool>>> installedTunnels(state::Context& ctx) {
  using List = std::vector<std::pair<std::string, bool>>;
  return within<List>(limits::kTunnels, [&ctx]() -> base::Result<List> {
    base::Result<std::vector<service::Installed>> got = ctx.services().installed();
    if (!got.ok()) return got.error();
    List out;
    for (const service::Installed& t : *got) out.emplace_back(t.id, t.running);
    return out;
  });
}

}  // namespace

command::Command doctorCommand() {
  command::Command c;
  c.word = "doctor";
  c.lines = {{"doctor [<port>] [--json]", "check each link from here to a working URL"}};
  c.usage = "[<port | host:port>] [--json]";
  c.flags = {{"json", "", "print the report as one JSON document"}};
  c.run = cmdDoctor;
  return c;
}

Findings examine(Road& road) {
  Findings all;
  for (auto check : {checkHome, checkConfiguration, checkProxy, checkService, checkFrpc,
                     checkFrpServer, checkTarget, checkTunnels}) {
    Findings got = check(road);
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

base::Err cmdDoctor(const command::Call& call) {
  base::Result<Options> options = parseArgs(call);
  if (!options.ok()) return options.error();
  state::Context& outer = call.ctx;
  BoundedNetwork network(outer.network(), outer.clock());
  state::Context ctx(
      outer.settings(), network, outer.processes(), outer.clock(),
      [&outer](std::string_view text) { outer.writeOut(text); },
      [&outer](std::string_view text) { outer.writeErr(text); });
  Road road{ctx,
            network,
            [&outer](const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds limit) {
              return programOutput(outer, program, args, limit);
            },
            [&outer] { return installedTunnels(outer); },
            [&outer] { return outer.clock().unixTime(); },
            options->target,
            std::nullopt,
            std::nullopt};
  Findings findings = examine(road);
  ctx.writeOut(options->json ? jsonReport(findings) : textReport(findings));
  if (anyFailed(findings)) return base::Error{"", base::Error::Kind::kReported};
  return std::nullopt;
}

}  // namespace doctor
