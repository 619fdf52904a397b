// qv_probe sub-commands for frpc: the configuration file, the archive
// reader, the download, and qv http with a release of the test's own, each
// with inputs given by the test.
#include <algorithm>
#include <cstdlib>

#include "archive/extract.h"
#include "frpc/install.h"
#include "json/json.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "probe.h"
#include "tunnel/frpc_config.h"
#include "tunnel/supervisor.h"

namespace {

int usage(const char* text) {
  platform::writeErr(std::string("usage: qv_probe ") + text + "\n");
  return 2;
}

// frpc-config <inputs.json>: writes the configuration file from the
// records in the JSON file ({"token", "me", "name", "host", "port"}) and
// prints its path.
int frpcConfig(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("frpc-config <inputs.json>");
  base::Result<std::string> text = platform::readFile(args[0]);
  base::Result<json::Value> v =
      text.ok() ? json::parse(*text) : base::Result<json::Value>(text.error());
  if (!v.ok()) {
    platform::writeErr(v.error().msg + "\n");
    return 2;
  }
  state::Config c;
  api::Me account;
  api::NameResp name;
  tunnel::Target where;
  json::Fields f(*v);
  f.text("token", c.token);
  json::Fields meFields = f.object("me");
  api::readRecord(meFields, account);
  json::Fields nameFields = f.object("name");
  api::readRecord(nameFields, name);
  f.text("host", where.host);
  f.text("port", where.port);
  state::SystemContext system;
  platform::writeOut(valueOrDie(tunnel::writeFrpcConfig(system.ctx, c, account, name, where)).path +
                     "\n");
  return 0;
}

// extract <archive> <ext> <wanted>: the file's bytes, read from the
// archive file as the install reads it, on standard output; on an error
// also "error: <message>" on standard error and status 1.
int extractFile(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage("extract <archive> <ext> <wanted>");
  archive::FileSource archive;
  if (base::Err err = archive.open(args[0]); err.failed()) {
    platform::writeErr(err->msg + "\n");
    return 2;
  }
  archive::StringSink out;
  base::Err err = archive::extract(archive, args[1], args[2], out);
  platform::writeOut(out.bytes);
  if (err.failed()) {
    platform::writeErr("error: " + err->msg + "\n");
    return 1;
  }
  return 0;
}

// <base-url> [key=digest ...] [--max-body N] [--timeout-ms N] [--key K
// --ext E]: a test server and a digest table of the test's own in place of
// the official ones. False on arguments it does not know.
bool testSource(const std::vector<std::string>& args, frpc::FrpcSource& source) {
  source.baseURL = args[0];
  source.checksums.clear();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--max-body" && hasValue) {
      source.maxBody = std::strtoull(args[++i].c_str(), nullptr, 10);
    } else if (a == "--timeout-ms" && hasValue) {
      source.timeout = std::chrono::milliseconds(std::strtoll(args[++i].c_str(), nullptr, 10));
    } else if (a == "--key" && hasValue) {
      source.platformKey = args[++i];
    } else if (a == "--ext" && hasValue) {
      source.ext = args[++i];
    } else if (a.find('=') != std::string::npos) {
      source.checksums[a.substr(0, a.find('='))] = a.substr(a.find('=') + 1);
    } else {
      return false;
    }
  }
  return true;
}

// ensure-frpc [<base-url> key=digest ...]: what the shipped program does,
// or the same against a test server and table; prints the path.
int ensure(const std::vector<std::string>& args) {
  frpc::FrpcSource source = frpc::officialSource();
  if (!args.empty() && !testSource(args, source))
    return usage("ensure-frpc [<base-url> key=digest...]");
  state::SystemContext system;
  platform::writeOut(valueOrDie(frpc::ensureFrpc(system.ctx, source)) + "\n");
  return 0;
}

// install-frpc <base-url> [key=digest ...] [--max-body N] [--timeout-ms N]
// [--key K --ext E]: installs at the usual path from a test server, against
// the table given.
int install(const std::vector<std::string>& args) {
  frpc::FrpcSource source = frpc::officialSource();
  if (args.empty() || !testSource(args, source))
    return usage("install-frpc <base-url> [key=digest...] [--max-body N]");
  state::SystemContext system;
  std::string path = valueOrDie(frpc::frpcPath(system.ctx));
  if (base::Err err = frpc::installFrpc(system.ctx, source, path); err.failed()) {
    platform::writeErr("qv: " + err->msg + "\n");
    return 1;
  }
  platform::writeOut(path + "\n");
  return 0;
}

// http <base-url> key=digest ... -- <qv http arguments>: qv http with frpc
// from a test server and table.
int http(const std::vector<std::string>& args) {
  auto dashes = std::find(args.begin(), args.end(), "--");
  frpc::FrpcSource source = frpc::officialSource();
  std::vector<std::string> release(args.begin(), dashes);
  if (release.empty() || dashes == args.end() || !testSource(release, source))
    return usage("http <base-url> [key=digest...] -- <qv http arguments>");
  state::SystemContext system;
  command::Command row = tunnel::httpCommand();
  command::Call call{system.ctx, row, "http", std::vector<std::string>(dashes + 1, args.end())};
  if (base::Err err = tunnel::cmdHTTP(call, source); err.failed()) {
    platform::writeErr(ui::dieText(base::format("%v", {*err})));
    return 1;
  }
  return 0;
}

ProbeCommand frpcConfigCommand("frpc-config", frpcConfig);
ProbeCommand extractCommand("extract", extractFile);
ProbeCommand ensureCommand("ensure-frpc", ensure);
ProbeCommand installCommand("install-frpc", install);
ProbeCommand httpCommand("http", http);

}  // namespace
