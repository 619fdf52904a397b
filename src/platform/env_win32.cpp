// Environment, home directory and arguments on Windows (wide API, UTF-8 out).
#include "platform/win32.h"
// windows.h (through win32.h) must come first.
#include <shellapi.h>

#include <cstdlib>

#include "platform/env.h"

namespace platform {

std::optional<std::string> getEnv(const std::string& name) {
  const wchar_t* v = _wgetenv(widen(name).c_str());
  if (!v) return std::nullopt;
  return narrow(v);
}

base::Result<std::string> userHome() {
  std::string home = envOr("USERPROFILE");
  if (home.empty()) return base::Error{"%userprofile% is not defined"};
  return home;
}

std::vector<std::string> arguments(int, char**) {
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) out.push_back(narrow(wargv[i]));
  LocalFree(wargv);
  return out;
}

}  // namespace platform
