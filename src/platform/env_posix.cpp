// Environment, home directory and arguments on POSIX systems.
#include <cstdlib>

#include "platform/env.h"

namespace platform {

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

base::Result<std::string> userHome() {
  std::string home = envOr("HOME");
  // envOr gives an empty string for an unset variable too, so both cases fail here.
  if (home.empty()) return base::Error{"$HOME is not defined"};
  return home;
}

// The range stops before argv[argc], a null pointer that no string can be made from.
std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
