// frpc's configuration file for one tunnel.
#include "tunnel/frpc_config.h"

#include "base/format.h"
#include "base/printable.h"
#include "base/text.h"
#include "base/version.h"
#include "json/json.h"
#include "platform/fs.h"
#include "tunnel/frpc_proxy.h"

namespace tunnel {

namespace {

// The port as a TOML integer. The text goes in as typed (+3000 included),
// except that TOML forbids leading zeros: 03000 is written as 3000.
std::string tomlPort(const std::string& port) {
  size_t digits = port[0] == '+' || port[0] == '-' ? 1 : 0;
  if (port.size() - digits < 2 || port[digits] != '0') return port;
  std::optional<std::uint64_t> value = base::parseDecimal(std::string_view(port).substr(digits));
  return value ? std::to_string(*value) : port;
}

// frpc joins localIP and localPort itself, adding brackets to an IPv6
// address: the host goes in without the brackets it was typed with.
std::string bareHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

const std::regex& namePattern() {
  static const std::regex pattern("^[a-z0-9](?:[a-z0-9-]{1,38}[a-z0-9])$");
  return pattern;
}

// A JSON string literal is a TOML basic string, except that TOML also
// forbids DEL unescaped. frpc renders the whole file as a Go template before
// it reads the TOML, so "{{" in a value would be run as a template action:
// braces are written as escapes, which TOML turns back into braces after
// the template step.
std::string toml(const std::string& text) {
  std::string quoted = json::quote(text);
  std::string out;
  for (char c : quoted) {
    if (c == '\x7f') {
      out += "\\u007f";
    } else if (c == '{') {
      out += "\\u007b";
    } else if (c == '}') {
      out += "\\u007d";
    } else {
      out += c;
    }
  }
  return out;
}

// Text for the comment on the first line: the service's URL goes there
// unquoted, so a line break in it must not start a line of configuration.
// Control characters become spaces and bytes that are not UTF-8 become
// U+FFFD, which keeps the line one valid TOML comment. frpc reads comments
// as template text too: braces are written as in a URL, %7B and %7D.
std::string commentText(const std::string& text) {
  std::string out;
  for (char c : base::printable(text, base::Controls::kSpace)) {
    if (c == '{') {
      out += "%7B";
    } else if (c == '}') {
      out += "%7D";
    } else {
      out += c;
    }
  }
  return out;
}

std::string frpcConfigText(const state::Config& c, const api::Me& account,
                           const api::NameResp& name, const Target& where,
                           const std::string& proxyURL) {
  const api::FrpServer& frp = account.frp;
  std::string proxyLine = proxyURL.empty() ? "" : "transport.proxyURL = " + toml(proxyURL) + "\n";
  return base::format(
      "# written by qv %s; quorvelane tunnel %s\n"
      "serverAddr = %s\n"
      "serverPort = %d\n"
      "auth.token = %s\n"
      "user = %s\n"
      "metadatas.token = %s\n"
      "transport.protocol = %s\n"
      "%s"
      "transport.heartbeatInterval = 30\n"
      "transport.heartbeatTimeout = 90\n"
      "loginFailExit = false\n"
      "log.level = \"info\"\n"
      "\n"
      "[[proxies]]\n"
      "name = %s\n"
      "type = \"http\"\n"
      "localIP = %s\n"
      "localPort = %s\n"
      "subdomain = %s\n",
      {commentText(base::version), commentText(name.url), toml(frp.serverAddr),
       static_cast<long long>(frp.serverPort), toml(frp.authToken), toml(frp.user), toml(c.token),
       toml(frp.protocol), proxyLine, toml(name.name), toml(bareHost(where.host)),
       tomlPort(where.port), toml(name.name)});
}

base::Err checkTunnelName(const std::string& name) {
  // No name longer than 40 matches; the length goes first, so that the
  // pattern never reads a long reply.
  if (name.size() > 40 || !std::regex_search(name, namePattern()))
    return base::Error{base::format("the server sent an invalid tunnel name %q", {name})};
  return std::nullopt;
}

base::Result<FrpcFile> writeFrpcConfig(state::Context& ctx, const state::Config& c,
                                       const api::Me& account, const api::NameResp& name,
                                       const Target& where) {
  if (base::Err err = checkTunnelName(name.name); err.failed()) return *err;
  FrpcProxy proxy = frpcProxy(account.frp);
  std::string text = frpcConfigText(c, account, name, where, proxy.url);
  base::Result<std::string> dir = ctx.makeHome();
  if (!dir.ok()) return dir.error();
  std::string path = platform::joinPath(*dir, "frpc-" + name.name + ".toml");
  // The file holds credentials: it is owner-only whatever an earlier run
  // left at the name, and a link there is replaced, not written through.
  // Each cycle writes it afresh just before frpc reads it, so it need not
  // reach the disk first.
  if (base::Err err = platform::replaceFile(path, text, 0600, platform::Sync::kUnsynced);
      err.failed())
    return *err;
  return FrpcFile{path, proxy.refused, proxy.url};
}

}  // namespace tunnel
