// The one reader of the QV_* variables.
#include "state/settings.h"

#include "platform/env.h"

namespace state {

namespace {

struct Variable {
  const char* name;
  std::string Settings::*field;
};

const Variable kVariables[] = {
    {"QV_HOME", &Settings::home},
    {"QV_HOST", &Settings::host},
    {"QV_TOKEN", &Settings::token},
    {"QV_FRPC", &Settings::frpc},
};

}  // namespace

Settings readSettings(const Lookup& env) {
  Settings s;
  for (const Variable& v : kVariables) s.*v.field = env(v.name).value_or("");
  return s;
}

Settings readSettings() {
  return readSettings([](const char* name) { return platform::getEnv(name); });
}

}  // namespace state
