// The QV_* settings of a run, read from the environment once, in one place.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace state {

// Each is empty when its variable is unset or empty.
struct Settings {
  std::string home;   // QV_HOME: the home directory in place of ~/.quorvelane
  std::string host;   // QV_HOST: the service's base URL over config.json's
  std::string token;  // QV_TOKEN: the API token over config.json's
  std::string frpc;   // QV_FRPC: the frpc to run in place of the installed one
};

// A variable's value by its name, or nothing when it is unset.
using Lookup = std::function<std::optional<std::string>(const char* name)>;

// The settings as `env` gives them.
Settings readSettings(const Lookup& env);

// The settings as this process's environment gives them.
Settings readSettings();

}  // namespace state
