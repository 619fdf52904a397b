// config.json: the service's base URL, the API token and the remembered
// tunnel names, with the QV_HOST and QV_TOKEN overrides.
#pragma once

#include <map>
#include <string>

#include "base/result.h"
#include "state/context.h"

namespace state {

// The record as loadConfig gave it, and which of its values came from the
// environment: saveConfig tells this run's own changes from the file's by it.
struct Loaded {
  std::string host, token, lastName;
  std::map<std::string, std::string> lastNames;
  bool hostFromEnv = false;   // QV_HOST
  bool tokenFromEnv = false;  // QV_TOKEN
};

struct Config {
  std::string host;      // base URL of the service, never ending in "/" once loaded
  std::string token;     // API token; empty when not signed in
  std::string lastName;  // the one name older files remember; cleared once a target has its own
  std::map<std::string, std::string> lastNames;  // random names by target "host:port"
  Loaded loaded = {};  // set by loadConfig; a record made by hand has loaded nothing
};

// A base URL as config.json keeps it: without a "/" at the end.
std::string trimHost(std::string host);

// Defaults, then config.json, then QV_HOST and QV_TOKEN. Fails only when
// the home directory cannot be found or is not safe to use (see findHome);
// a missing or malformed config.json gives the defaults.
base::Result<Config> loadConfig(Context& ctx);

// Writes the record to config.json, creating the home directory: what this
// run changed since it loaded the record, and what it took from the
// environment, over config.json as it is at that moment (see mergeForSave).
// A config.json that cannot be decoded is first copied to config.json.bad
// (owner-only, over an older one), with a line on standard error.
base::Err saveConfig(Context& ctx, const Config& c);

// The record to save: `onDisk` (config.json read again just before the
// save) with the run's own values put over it: a value the run changed
// since loadConfig (a login's token, a remembered name, per target), and a
// host or token from QV_HOST or QV_TOKEN. The host and the token are written
// as a pair, so that a token never goes to a host it was not used with.
// What another qv wrote meanwhile stays.
Config mergeForSave(const Config& run, Config onDisk);

// config.json's text: indented by two spaces, optional keys left out.
std::string encodeConfig(const Config& c);

// Reads config.json's text onto the record; malformed text changes nothing
// and a wrong-typed field keeps its value. False when the text is no JSON
// object (nor null): a save keeps such a file as config.json.bad.
bool decodeConfig(const std::string& text, Config& c);

}  // namespace state
