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

Settings readSettings() {
  Settings s;
  for (const Variable& v : kVariables) s.*v.field = platform::envOr(v.name);
  return s;
}

}  // namespace state
