// frpc's configuration file for one tunnel.
#include "tunnel/frpc_config.h"

#include "api/json.h"
#include "cli/messages.h"
#include "cli/utf8.h"
#include "cli/version.h"
#include "platform/fs.h"

namespace {

// The port as a TOML integer. The text goes in as typed (+3000 included),
// except that TOML forbids leading zeros: 03000 is written as 3000.
std::string tomlPort(const std::string& port) {
  size_t digits = port[0] == '+' || port[0] == '-' ? 1 : 0;
  if (port.size() - digits < 2 || port[digits] != '0') return port;
  return std::to_string(std::stol(port));
}

}  // namespace

const std::regex& namePattern() {
  static const std::regex pattern("^[a-z0-9](?:[a-z0-9-]{1,38}[a-z0-9])$");
  return pattern;
}

// A JSON string literal is a TOML basic string, except that TOML also
// forbids DEL unescaped.
std::string toml(const std::string& text) {
  std::string quoted = json::quote(text);
  std::string out;
  for (char c : quoted) {
    if (c == '\x7f') {
      out += "\\u007f";
    } else {
      out += c;
    }
  }
  return out;
}

// Text for the comment on the first line: the service's URL goes there
// unquoted, so a line break in it must not start a line of configuration.
// Control characters become spaces and bytes that are not UTF-8 become
// U+FFFD, which keeps the line one valid TOML comment.
std::string commentText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n;
    long cp = decodeUTF8(text, i, &n);
    if (cp < 0) {
      appendUTF8(out, kReplacementChar);
    } else if (cp < 0x20 || cp == 0x7F) {
      out += ' ';
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

std::string frpcConfigText(const config& c, const me& account, const nameResp& name,
                           const target& where) {
  const frpServer& frp = account.Frp;
  return format(
      "# written by qv %s; quorvelane tunnel %s\n"
      "serverAddr = %s\n"
      "serverPort = %d\n"
      "auth.token = %s\n"
      "user = %s\n"
      "metadatas.token = %s\n"
      "transport.protocol = %s\n"
      "transport.heartbeatInterval = 30\n"
      "transport.heartbeatTimeout = 90\n"
      "loginFailExit = false\n"
      "log.level = \"warn\"\n"
      "\n"
      "[[proxies]]\n"
      "name = %s\n"
      "type = \"http\"\n"
      "localIP = %s\n"
      "localPort = %s\n"
      "subdomain = %s\n",
      {commentText(version), commentText(name.URL), toml(frp.ServerAddr),
       static_cast<long long>(frp.ServerPort), toml(frp.AuthToken), toml(frp.User), toml(c.Token),
       toml(frp.Protocol), toml(name.Name), toml(where.host), tomlPort(where.port),
       toml(name.Name)});
}

std::string writeFrpcConfig(const config& c, const me& account, const nameResp& name,
                            const target& where) {
  if (!std::regex_search(name.Name, namePattern()))
    die("the server sent an invalid tunnel name %q", name.Name);
  std::string text = frpcConfigText(c, account, name, where);
  std::string dir = home();
  if (Err err = platform::makeDirs(dir, 0700)) die("%v", err);
  std::string path = platform::joinPath(dir, "frpc-" + name.Name + ".toml");
  // The file holds credentials: a file left by an earlier run goes first,
  // so that the new one is owner-only whatever the old one was.
  platform::removeFile(path);
  if (Err err = platform::writeFile(path, text, 0600)) die("%v", err);
  return path;
}
