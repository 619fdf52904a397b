// qv doctor: the command's row, its arguments, the checks in order and the
// report.
#include "doctor/doctor.h"

#include "base/text.h"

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
  // A first pass takes the JSON flag out wherever it stands, so it may follow the target; the
  // parser below never sees it.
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
    // The set declares no flags: it serves only for the parser's answers to -h and to unknown
    // flags.
    ui::FlagSet flags({});
    base::Result<std::vector<std::string>> rest =
        flags.parse(std::vector<std::string>(args.begin() + static_cast<long>(i), args.end()));
    if (!rest.ok()) return rest.error();
    // The parser was given everything from the first dashed word to the end, so what it hands back
    // completes the positionals and the loop must stop.
    positional.insert(positional.end(), rest->begin(), rest->end());
    break;
  }
  if (positional.size() > 1) return command::badUsage();
  if (!positional.empty()) o.target = positional[0];
  return o;
}

}  // namespace

command::Command doctorCommand() {
  command::Command c;
  c.word = "doctor";
  c.lines = {{"doctor [<port>] [--json]", "check each link from here to a working URL"}};
  c.usage = "[<port | host:port>] [--json]";
  // parseArgs picks this flag out by hand; the entry here is for the listings.
  c.flags = {{"json", "", "print the report as one JSON document"}};
  c.run = cmdDoctor;
  return c;
}

Findings examine(Road& road) {
  Findings all;
  // A failed check does not end the loop. All share one road, where checkConfiguration leaves the
  // settings it loaded, so its place before the later checks matters. A check may give several
  // findings.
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
  state::Context ctx(outer, network);
  Road road{ctx, network, options->target, std::nullopt, std::nullopt};
  Findings findings = examine(road);
  ctx.writeOut(options->json ? jsonReport(findings) : textReport(findings));
  if (anyFailed(findings)) return base::Error{"", base::Error::Kind::kReported};
  return std::nullopt;
}

}  // namespace doctor
