// config.json: the service's base URL, the API token and the remembered
// tunnel names, with the QV_HOST and QV_TOKEN overrides.
#pragma once

#include <map>
#include <string>

namespace state {

struct Config {
  std::string host;      // base URL of the service, never ending in "/" once loaded
  std::string token;     // API token; empty when not signed in
  std::string lastName;  // one remembered name (only ever read from the file)
  std::map<std::string, std::string> lastNames;  // random names by target "host:port"
};

// Defaults, then config.json, then the environment; never fails.
Config loadConfig();

// Writes the record to config.json, creating the home directory. Ends the
// program on failure.
void saveConfig(const Config& c);

// config.json's text: indented by two spaces, optional keys left out.
std::string encodeConfig(const Config& c);

// Reads config.json's text onto the record; malformed text changes nothing
// and a wrong-typed field keeps its value.
void decodeConfig(const std::string& text, Config& c);

}  // namespace state
