// frpc's configuration file for one tunnel.
#include "tunnel/frpc_config.h"

#include "api/json.h"
#include "cli/messages.h"
#include "cli/version.h"
#include "platform/fs.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there
// starts none.
size_t utf8Length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  long cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  long min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

const std::regex& namePattern() {
  static const std::regex pattern("^[a-z0-9](?:[a-z0-9-]{1,38}[a-z0-9])$");
  return pattern;
}

std::string toml(const std::string& text) { return json::quote(text); }

// Text for the comment on the first line: the service's URL goes there
// unquoted, so a line break in it must not start a line of configuration.
// Control characters become spaces and bytes that are not UTF-8 become
// U+FFFD, which keeps the line one valid TOML comment.
std::string commentText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = utf8Length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else if (c < 0x20 || c == 0x7F) {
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
       toml(frp.Protocol), toml(name.Name), toml(where.host), where.port, toml(name.Name)});
}

std::string writeFrpcConfig(const config& c, const me& account, const nameResp& name,
                            const target& where) {
  if (!std::regex_search(name.Name, namePattern()))
    die("the server sent an invalid tunnel name %q", name.Name);
  std::string text = frpcConfigText(c, account, name, where);
  std::string path = platform::joinPath(home(), "frpc-" + name.Name + ".toml");
  if (Err err = platform::writeFile(path, text, 0600)) die("%v", err);
  return path;
}
