// Console output on Windows: UTF-16 through WriteConsoleW on a console,
// the UTF-8 bytes unchanged when redirected.
#include "platform/console.h"
#include "platform/win32.h"

namespace platform {

namespace {

void writeTo(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  if (h == INVALID_HANDLE_VALUE || h == nullptr || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = widen(text);
    const wchar_t* p = w.data();
    size_t left = w.size();
    while (left > 0) {
      DWORD done = 0;
      if (!WriteConsoleW(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
      p += done;
      left -= done;
    }
    return;
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD done = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
    p += done;
    left -= done;
  }
}

}  // namespace

void writeOut(std::string_view text) { writeTo(STD_OUTPUT_HANDLE, text); }
void writeErr(std::string_view text) { writeTo(STD_ERROR_HANDLE, text); }

bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace platform
