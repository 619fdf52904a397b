// Loading and saving config.json.
#include "state/config.h"

#include "api/json.h"
#include "cli/messages.h"
#include "cli/version.h"
#include "platform/env.h"
#include "platform/fs.h"

std::string home() {
  std::string dir = platform::envOr("QV_HOME");
  if (!dir.empty()) return dir;
  Result<std::string> user = platform::userHome();
  if (!user.ok()) die("cannot find your home directory: %v", user.error());
  return platform::joinPath(*user, ".quorvelane");
}

std::string encodeConfig(const config& c) {
  json::Writer w(true);
  w.beginObject();
  w.key("host").string(c.Host);
  w.key("token").string(c.Token);
  if (!c.LastName.empty()) w.key("last_name").string(c.LastName);
  if (!c.LastNames.empty()) {
    w.key("last_names").beginObject();
    for (const auto& [target, name] : c.LastNames) w.key(target).string(name);
    w.endObject();
  }
  w.endObject();
  return w.str();
}

void decodeConfig(const std::string& text, config& c) {
  json::decode(text, [&](json::Fields& f) {
    f.text("host", c.Host);
    f.text("token", c.Token);
    f.text("last_name", c.LastName);
    f.textMap("last_names", c.LastNames);
  });
}

config loadConfig() {
  config c;
  c.Host = defaultHost;
  Result<std::string> text = platform::readFile(platform::joinPath(home(), "config.json"));
  if (text.ok()) decodeConfig(*text, c);
  std::string host = platform::envOr("QV_HOST");
  if (!host.empty()) c.Host = host;
  std::string token = platform::envOr("QV_TOKEN");
  if (!token.empty()) c.Token = token;
  while (!c.Host.empty() && c.Host.back() == '/') c.Host.pop_back();
  return c;
}

void saveConfig(const config& c) {
  std::string dir = home();
  if (Err err = platform::makeDirs(dir, 0700)) die("%v", *err);
  if (Err err =
          platform::replaceFile(platform::joinPath(dir, "config.json"), encodeConfig(c), 0600))
    die("%v", *err);
}
