// Environment, home directory and arguments on Windows (wide API, UTF-8 out).
#include "platform/win32.h"

#include <cstdlib>

#include "platform/command_line.h"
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

// Split here rather than by CommandLineToArgvW, which would bring SHELL32
// (and with it USER32) into every start.
std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> out = splitCommandLine(narrow(GetCommandLineW()));
  if (out.empty()) {
    // An empty command line names no program: take the executable's path.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) break;
      if (n < path.size()) {
        path.resize(n);
        out.push_back(narrow(path));
        break;
      }
      path.resize(path.size() * 2);
    }
  }
  return out;
}

}  // namespace platform
