// The checks that need no network: the home, the configuration and frpc.
#include "base/format.h"
#include "base/version.h"
#include "doctor/road.h"
#include "doctor/within.h"
#include "frpc/install.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace doctor {

namespace {

// "<found>; <what to do>" as the home's refusals word them, split in two.
Finding refusal(const std::string& check, const std::string& message) {
  // Cut at the last separator, so one inside the reason stays there: "a; b; c" gives the finding
  // "a; b" and the advice "c".
  size_t cut = message.rfind("; ");
  if (cut == std::string::npos)
    return failed(check, message, "set QV_HOME to a directory of your own");
  return failed(check, message.substr(0, cut), message.substr(cut + 2));
}

// The first line of a program's output, at most 80 bytes of it.
std::string firstLine(const std::string& text) {
  // Without a line end the search gives npos, and substr then takes the whole text.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  return line.substr(0, 80);
}

}  // namespace

Findings checkHome(Road& road) {
  const base::Result<std::string>& home = road.ctx.home();
  if (!home.ok()) return {refusal("home", home.error().msg)};
  // A home not made yet is no fault, so it passes; this has to be asked before isDir, which would
  // otherwise report a missing path as a non-directory.
  if (!platform::exists(*home))
    return {
        ok("home", *home + " does not exist yet (qv makes it, private, when it first needs it)")};
  if (!platform::isDir(*home))
    return {failed("home", *home + " is not a directory",
                   "move it away, or set QV_HOME to a directory of your own")};
  return {ok("home", *home + " is yours and no one else can change it")};
}

Findings checkConfiguration(Road& road) {
  const base::Result<std::string>& home = road.ctx.home();
  if (!home.ok())
    return {failed("configuration", "not read: the home cannot be used",
                   "mend the home first (see its line)")};
  Findings out;
  std::string path = platform::joinPath(*home, "config.json");
  base::Result<std::string> text = platform::readFile(path);
  state::Config probe;
  // Decoded into a throwaway value only to learn whether the JSON is valid: loadConfig falls back
  // to the defaults for a bad file, so its success would hide the fault.
  if (text.ok() && !state::decodeConfig(*text, probe)) {
    out.push_back(failed("configuration", path + " is not valid JSON (qv reads it as the defaults)",
                         "correct it or remove it, then sign in again: qv login <token>"));
  }
  base::Result<state::Config> c = state::loadConfig(road.ctx);
  if (!c.ok()) {
    out.push_back(failed("configuration", c.error().msg, "mend the home first (see its line)"));
    // The road's configuration stays unset on this path.
    return out;
  }
  // Stored even after the JSON failure above, so the later checks go on with the defaults.
  road.config = *c;
  if (platform::exists(path + ".bad"))
    out.push_back(warn("configuration",
                       path + ".bad holds an earlier config.json that was not valid JSON",
                       "take what you need from it, then remove it"));
  // The ok line appears only when nothing was reported above; a failure and the ".bad" warning can
  // stand together.
  if (out.empty()) {
    const char* from = !text.ok() ? "no config.json, the defaults" : "config.json";
    // Says only where the token came from, as the report must not show the token itself. The
    // environment is asked first, since the loaded token is non-empty then too.
    std::string token = c->loaded.tokenFromEnv ? "token from QV_TOKEN"
                        : c->token.empty()     ? "no token (tunnels are anonymous)"
                                               : "token from config.json";
    out.push_back(
        ok("configuration",
           base::format("%s: host %s%s, %s",
                        {from, c->host, c->loaded.hostFromEnv ? " (from QV_HOST)" : "", token})));
  }
  return out;
}

Findings checkFrpc(Road& road) {
  std::string path;
  std::string origin;
  const std::string& qvFrpc = road.ctx.settings().frpc;
  if (!qvFrpc.empty()) {
    base::Result<std::string> found = platform::findProgram(qvFrpc);
    if (!found.ok() || !platform::exists(*found))
      return {failed("frpc", "QV_FRPC=" + qvFrpc + " is not there",
                     "set QV_FRPC to frpc's path, or unset it to use the one qv installs")};
    path = *found;
    origin = "QV_FRPC " + path + " (yours: not checked against the built-in digests)";
  } else {
    base::Result<std::string> installed = frpc::frpcPath(road.ctx);
    if (!installed.ok())
      return {failed("frpc", "not checked: the home cannot be used", "mend the home first")};
    path = *installed;
    std::string record = platform::joinPath(platform::dirOf(path), "frpc.sha256");
    if (!platform::exists(path)) {
      if (platform::exists(record))
        return {failed("frpc",
                       path +
                           " is missing though qv installed it: antivirus software often removes "
                           "it",
                       "allow frpc in the antivirus software, then run qv http <port>, which "
                       "downloads it again")};
      return {ok("frpc", "not installed yet: qv http downloads frpc " +
                             std::string(base::frpVersion) +
                             " and checks it against the built-in digest")};
    }
    switch (frpc::compareWithRecord(path)) {
      case frpc::Record::kMatches:
        break;
      case frpc::Record::kChanged:
        return {failed("frpc",
                       path + " is not the file qv installed (its digest changed): antivirus "
                              "software often changes or removes it",
                       "allow frpc in the antivirus software, then remove " + path +
                           " (qv http downloads it again)")};
      case frpc::Record::kMissing:
        return {warn("frpc", path + " has no digest recorded beside it (frpc.sha256)",
                     "remove " + path + " (qv http downloads and records it again)")};
    }
    origin = path + " matches the digest recorded at install";
  }
  state::Processes& processes = road.ctx.processes();
  base::Result<std::string> version = within<std::string>(
      limits::kFrpcVersion, [&processes, path] { return processes.output(path, {"-v"}); });
  if (!version.ok())
    return {failed("frpc", origin + "; frpc -v failed: " + version.error().msg,
                   qvFrpc.empty() ? "remove " + path + " (qv http downloads it again)"
                                  : "set QV_FRPC to a working frpc")};
  std::string said = firstLine(*version);
  // Only QV_FRPC can be another version: the installed one matches its digest.
  if (said != base::frpVersion) said += " (qv is made for " + std::string(base::frpVersion) + ")";
  return {ok("frpc", origin + "; frpc -v: " + said)};
}

}  // namespace doctor
