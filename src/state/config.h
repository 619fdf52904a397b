// The home directory and config.json: the service's base URL, the API
// token and the remembered tunnel names, with the QV_HOME, QV_HOST and
// QV_TOKEN overrides.
#pragma once

#include <map>
#include <string>

struct config {
  std::string Host;      // base URL of the service, never ending in "/" once loaded
  std::string Token;     // API token; empty when not signed in
  std::string LastName;  // one remembered name (only ever read from the file)
  std::map<std::string, std::string> LastNames;  // random names by target "host:port"
};

// The home directory: $QV_HOME unchanged, or the user's home joined with
// ".quorvelane". Ends the program when neither can be found.
std::string home();

// Defaults, then config.json, then the environment; never fails.
config loadConfig();

// Writes the record to config.json, creating the home directory. Ends the
// program on failure.
void saveConfig(const config& c);

// config.json's text: indented by two spaces, optional keys left out.
std::string encodeConfig(const config& c);

// Reads config.json's text onto the record; malformed text changes nothing
// and a wrong-typed field keeps its value.
void decodeConfig(const std::string& text, config& c);
