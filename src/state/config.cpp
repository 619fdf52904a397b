// Loading and saving config.json.
#include "state/config.h"
#include "state/home.h"

#include "base/version.h"
#include "json/json.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "ui/messages.h"

namespace state {

std::string encodeConfig(const Config& c) {
  json::Writer w(true);
  w.beginObject();
  w.key("host").string(c.host);
  w.key("token").string(c.token);
  if (!c.lastName.empty()) w.key("last_name").string(c.lastName);
  if (!c.lastNames.empty()) {
    w.key("last_names").beginObject();
    for (const auto& [where, name] : c.lastNames) w.key(where).string(name);
    w.endObject();
  }
  w.endObject();
  return w.str();
}

void decodeConfig(const std::string& text, Config& c) {
  json::decode(text, [&](json::Fields& f) {
    f.text("host", c.host);
    f.text("token", c.token);
    f.text("last_name", c.lastName);
    f.textMap("last_names", c.lastNames);
  });
}

Config loadConfig() {
  Config c;
  c.host = base::defaultHost;
  base::Result<std::string> text = platform::readFile(platform::joinPath(home(), "config.json"));
  if (text.ok()) decodeConfig(*text, c);
  std::string host = platform::envOr("QV_HOST");
  if (!host.empty()) c.host = host;
  std::string token = platform::envOr("QV_TOKEN");
  if (!token.empty()) c.token = token;
  while (!c.host.empty() && c.host.back() == '/') c.host.pop_back();
  return c;
}

void saveConfig(const Config& c) {
  std::string dir = home();
  if (base::Err err = platform::makeDirs(dir, 0700)) ui::die("%v", *err);
  if (base::Err err =
          platform::replaceFile(platform::joinPath(dir, "config.json"), encodeConfig(c), 0600))
    ui::die("%v", *err);
}

}  // namespace state
