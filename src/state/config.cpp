// Loading and saving config.json.
#include "state/config.h"

#include "base/version.h"
#include "json/json.h"
#include "platform/fs.h"
#include "state/context.h"

namespace state {

std::string encodeConfig(const Config& c) {
  json::Writer w(json::Writer::Layout::kIndented);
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

bool decodeConfig(const std::string& text, Config& c) {
  // Malformed text changes nothing; a wrong-typed field keeps its value.
  base::Err err = json::decode(text, [&](json::Fields& f) {
    f.text("host", c.host);
    f.text("token", c.token);
    f.text("last_name", c.lastName);
    f.textMap("last_names", c.lastNames);
  });
  if (err.ok()) return true;
  // Only a wrong-typed field, or more than that?
  base::Result<json::Value> v = json::parse(text);
  return v.ok() && v->is_object();
}

namespace {

// The defaults and config.json in `dir`, without the environment. A file
// that is there but cannot be decoded gives the defaults, and its text in
// `undecoded` when asked for.
Config readConfigFile(const std::string& dir, std::string* undecoded = nullptr) {
  Config c;
  c.host = base::defaultHost;
  base::Result<std::string> text = platform::readFile(platform::joinPath(dir, "config.json"));
  if (text.ok() && !decodeConfig(*text, c) && undecoded) *undecoded = *text;
  return c;
}

// Before a save replaces a config.json that could not be decoded (a typing
// slip in a hand-edited file), its text goes to config.json.bad, owner-only
// like the file itself, so that nothing the user wrote is lost. Blanks hold
// nothing to keep, and a link's target stays where it is (the save
// replaces the link, not the file).
base::Err keepUndecoded(const Context& ctx, const std::string& path, const std::string& text) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos || platform::isLink(path))
    return std::nullopt;
  std::string bad = path + ".bad";
  if (base::Err err = platform::replaceFile(bad, text, 0600); err.failed()) return err;
  ctx.logf("%s is not valid JSON; kept it as %s", path, bad);
  return std::nullopt;
}

}  // namespace

std::string trimHost(std::string host) {
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

base::Result<Config> loadConfig(Context& ctx) {
  const base::Result<std::string>& dir = ctx.home();
  if (!dir.ok()) return dir.error();
  Config c = readConfigFile(*dir);
  const std::string& host = ctx.settings().host;
  if (!host.empty()) c.host = host;
  const std::string& token = ctx.settings().token;
  if (!token.empty()) c.token = token;
  c.host = trimHost(c.host);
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

base::Err saveConfig(Context& ctx, const Config& c) {
  base::Result<std::string> dir = ctx.makeHome();
  if (!dir.ok()) return dir.err();
  std::string path = platform::joinPath(*dir, "config.json");
  std::string undecoded;
  Config merged = mergeForSave(c, readConfigFile(*dir, &undecoded));
  if (base::Err err = keepUndecoded(ctx, path, undecoded); err.failed()) return err;
  return platform::replaceFile(path, encodeConfig(merged), 0600);
}

}  // namespace state
