// Probe commands for the service client and the HTTP layer beneath it:
//   call <method> <host> <path> [--token T] [--body JSON] [--reply me|name|anon] [--limit-ms N]
//   fetch <url> [--max-body N] [--limit-ms N] [--header Name:Value]...
//   sha256 <file>
// Each prints one JSON object on standard output.
#include <cstdlib>

#include "api/client.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/sha256.h"
#include "probe.h"
#include "state/context.h"

namespace {

// The value following a flag, and whether the flag was given.
bool flag(const std::vector<std::string>& args, const std::string& name, std::string& out) {
  // Stops one short of the end, so a flag in last place, without a value, counts as not given. The
  // first occurrence wins, and `out` is left untouched when there is none, which lets callers put
  // a default there beforehand.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) {
      out = args[i + 1];
      return true;
    }
  }
  return false;
}

json::Value meValue(const api::Me& m) {
  json::Value limits = json::Value::object(), usage = json::Value::object();
  for (const auto& [k, v] : m.limits) limits[k] = v;
  for (const auto& [k, v] : m.usage) usage[k] = v;
  return {{"ID", m.account.id},
          {"Email", m.account.email},
          {"Anonymous", m.account.anonymous},
          {"Paid", m.plan.paid},
          {"Limits", limits},
          {"Usage", usage},
          {"ServerAddr", m.frp.serverAddr},
          {"ServerPort", m.frp.serverPort},
          {"Protocol", m.frp.protocol},
          {"AuthToken", m.frp.authToken},
          {"User", m.frp.user}};
}

void print(const json::Value& v) { platform::writeOut(json::encode(v) + "\n"); }

// Returns 2 for bad arguments, before any request is made, 1 when the call fails and 0 when it
// succeeds; the last two both print the JSON object.
int probeCall(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    platform::writeErr("usage: qv_probe call <method> <host> <path> [flags]\n");
    return 2;
  }
  state::Config c;
  c.host = args[1];
  flag(args, "--token", c.token);
  // Stays unset without --body, which keeps a call with no body apart from one that sends an empty
  // JSON value.
  std::optional<json::Value> body;
  std::string text, kind = "none", limit;
  if (flag(args, "--body", text)) {
    base::Result<json::Value> v = json::parse(text);
    if (!v.ok()) {
      platform::writeErr("bad --body: " + v.error().msg + "\n");
      return 2;
    }
    body = *v;
  }
  flag(args, "--reply", kind);
  std::chrono::milliseconds ms(20000);
  if (flag(args, "--limit-ms", limit)) ms = std::chrono::milliseconds(std::atol(limit.c_str()));

  api::Me m;
  api::NameResp n;
  api::AnonKey k;
  // Stays unset for "none" or an unknown kind. Otherwise it fills one of the records above by
  // reference, so they must outlive the call.
  api::ReplyReader reader;
  if (kind == "me") reader = [&](json::Fields& f) { api::readRecord(f, m); };
  if (kind == "name") reader = [&](json::Fields& f) { api::readRecord(f, n); };
  if (kind == "anon") reader = [&](json::Fields& f) { api::readRecord(f, k); };
  state::SystemContext system;
  api::Result<int> res = api::callWithin(system.ctx, ms, c, args[0], args[2], body, reader);

  json::Value out = {{"ok", res.ok()}};
  if (!res.ok()) {
    out["msg"] = res.error().msg;
    out["status"] = res.error().status;
    out["fatal"] = api::isFatal(res.error());
  }
  // The reply depends on `kind` alone, so a failed call prints one as well, holding whatever the
  // record contains by then.
  if (kind == "me") out["reply"] = meValue(m);
  if (kind == "name") out["reply"] = {{"Name", n.name}, {"URL", n.url}, {"Kind", n.kind}};
  if (kind == "anon") out["reply"] = json::parse(api::encodeAnonKey(k)).value();
  print(out);
  return res.ok() ? 0 : 1;
}

int probeFetch(const std::vector<std::string>& args) {
  if (args.empty()) {
    platform::writeErr("usage: qv_probe fetch <url> [flags]\n");
    return 2;
  }
  platform::HTTPRequest r;
  r.url = args[0];
  std::string v;
  if (flag(args, "--max-body", v)) r.maxBody = std::strtoull(v.c_str(), nullptr, 10);
  if (flag(args, "--limit-ms", v)) r.timeout = std::chrono::milliseconds(std::atol(v.c_str()));
  // Has its own loop because --header may be repeated and flag() finds only the first. "X-A:1" is
  // split into "X-A" and "1"; a blank after the colon would stay in the value.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] != "--header") continue;
    size_t colon = args[i + 1].find(':');
    r.headers.emplace_back(args[i + 1].substr(0, colon), args[i + 1].substr(colon + 1));
  }
  json::Value calls = json::Value::array();
  // Each progress report is kept as a [got, total] pair in order of arrival. The callback writes
  // to `calls` by reference, so the list is copied into the output only after the request returns.
  r.progress = [&](std::uint64_t got, std::int64_t total) {
    calls.push_back(json::Value::array({got, total}));
  };
  base::Result<platform::HTTPResponse> res = platform::httpRequest(r);
  if (!res.ok()) {
    print({{"ok", false}, {"msg", res.error().msg}});
    return 1;
  }
  json::Value out = {{"ok", true},
                     {"status", res->status},
                     {"length", res->body.size()},
                     {"sha256", platform::sha256Hex(res->body)},
                     {"progress", calls}};
  // A read error in the body still counts as ok, with status 0; length and sha256 then describe
  // the bytes held in res->body.
  if (res->readError.failed()) out["readError"] = res->readError->msg;
  print(out);
  return 0;
}

// An unreadable file gives status 1 and a message on standard error, leaving standard output
// empty.
int probeSha256(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    platform::writeErr("usage: qv_probe sha256 <file>\n");
    return 2;
  }
  base::Result<std::string> bytes = platform::readFile(args[0]);
  if (!bytes.ok()) {
    platform::writeErr(bytes.error().msg + "\n");
    return 1;
  }
  platform::writeOut(platform::sha256Hex(*bytes) + "\n");
  return 0;
}

// Constructing these objects registers the commands; nothing else refers to them. The functions
// get the arguments after the command name, so args[0] is the method, the URL or the file.
ProbeCommand callCommand("call", probeCall);
ProbeCommand fetchCommand("fetch", probeFetch);
ProbeCommand sha256Command("sha256", probeSha256);

}  // namespace
