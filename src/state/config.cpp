// Loading and saving config.json.
#include "state/config.h"
#include "state/home.h"

#include "base/version.h"
#include "json/json.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace state {

std::string encodeConfig(const Config& c) {
  json::Writer w(json::Writer::Layout::Indented);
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
  // Malformed text changes nothing; a wrong-typed field keeps its value.
  (void)json::decode(text, [&](json::Fields& f) {
    f.text("host", c.host);
    f.text("token", c.token);
    f.text("last_name", c.lastName);
    f.textMap("last_names", c.lastNames);
  });
}

namespace {

// The defaults and config.json in `dir`, without the environment.
Config readConfigFile(const std::string& dir) {
  Config c;
  c.host = base::defaultHost;
  base::Result<std::string> text = platform::readFile(platform::joinPath(dir, "config.json"));
  if (text.ok()) decodeConfig(*text, c);
  return c;
}

}  // namespace

base::Result<Config> loadConfig() {
  base::Result<std::string> dir = home();
  if (!dir.ok()) return dir.error();
  Config c = readConfigFile(*dir);
  std::string host = platform::envOr("QV_HOST");
  if (!host.empty()) c.host = host;
  std::string token = platform::envOr("QV_TOKEN");
  if (!token.empty()) c.token = token;
  while (!c.host.empty() && c.host.back() == '/') c.host.pop_back();
  c.loaded = Loaded{c.host, c.token, c.lastName, c.lastNames, !host.empty(), !token.empty()};
  return c;
}

Config mergeForSave(const Config& run, Config onDisk) {
  const Loaded& was = run.loaded;
  // A token goes only with the host it was used with: when either is the
  // run's own, both are written.
  bool ownHost = was.hostFromEnv || run.host != was.host;
  bool ownToken = was.tokenFromEnv || run.token != was.token;
  if (ownHost || ownToken) {
    onDisk.host = run.host;
    onDisk.token = run.token;
  }
  if (run.lastName != was.lastName) onDisk.lastName = run.lastName;
  for (const auto& [where, name] : run.lastNames) {
    auto before = was.lastNames.find(where);
    if (before == was.lastNames.end() || before->second != name) onDisk.lastNames[where] = name;
  }
  for (const auto& [where, name] : was.lastNames)
    if (!run.lastNames.count(where)) onDisk.lastNames.erase(where);
  onDisk.loaded = Loaded{};
  return onDisk;
}

base::Err saveConfig(const Config& c) {
  base::Result<std::string> dir = makeHome();
  if (!dir.ok()) return dir.err();
  Config merged = mergeForSave(c, readConfigFile(*dir));
  return platform::replaceFile(platform::joinPath(*dir, "config.json"), encodeConfig(merged), 0600);
}

}  // namespace state
