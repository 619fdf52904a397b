// Recording for the test stand-ins.
#include "fake_common.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset and gives the fallback.
  return v && *v ? std::string(v) : fallback;
}

void recordLine(const std::string& line) {
  std::string path = envOr("FAKE_LOG", "");
  if (path.empty()) return;
  // Opened and closed for each line, so a line is in the file once the call returns, even if the
  // process is killed later. Binary mode keeps the line end a single byte on Windows.
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

std::vector<std::string> fakeArgs(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int n = 0;
  // Windows' narrow argv is in the ANSI code page and can lose characters, so the wide command
  // line is split again.
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    // Given -1, the length includes the ending NUL: "abc" gives 4, hence the string of 3.
    int len = WideCharToMultiByte(CP_UTF8, 0, w[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(len > 0 ? len - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w[i], -1, s.data(), len, nullptr, nullptr);
    out.push_back(s);
  }
  LocalFree(w);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  // UTF-16 never needs more units than UTF-8 has bytes, so path.size() is enough room; the resize
  // below cuts the surplus.
  std::wstring wpath(path.size(), L'\0'), wmode(mode, mode + std::char_traits<char>::length(mode));
  int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wpath.data(),
                              static_cast<int>(wpath.size()));
  wpath.resize(static_cast<size_t>(n > 0 ? n : 0));
  return _wfopen(wpath.c_str(), wmode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  // Unsigned, so the bytes of UTF-8 text from 0x80 up don't turn negative and pass for control
  // characters.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
