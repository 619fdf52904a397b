// Console output on Windows: UTF-16 through WriteConsoleW on a console,
// the UTF-8 bytes unchanged when redirected; one line of input likewise.
#include <atomic>

#include "platform/console.h"
#include "platform/signals.h"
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

namespace {

base::Error tooLong(size_t max) {
  return base::Error{"standard input: a line longer than " + std::to_string(max) + " bytes"};
}

// A console reads whole lines as typed, in UTF-16.
base::Result<std::string> readConsoleLine(HANDLE h, size_t max) {
  std::wstring typed;
  wchar_t buf[256];
  for (;;) {
    DWORD got = 0;
    if (!ReadConsoleW(h, buf, 256, &got, nullptr))
      return base::Error{"read standard input: " + errorText(GetLastError())};
    if (got == 0) break;
    typed.append(buf, got);
    if (typed.find(L'\n') != std::wstring::npos) break;
    if (typed.size() > max) return tooLong(max);
  }
  std::string line = narrow(typed.substr(0, typed.find(L'\n')));
  if (line.size() > max) return tooLong(max);
  return line;
}

}  // namespace

base::Result<std::string> readInputLine(size_t max) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return std::string();
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) return readConsoleLine(h, max);
  std::string line;
  for (;;) {
    char c;
    DWORD got = 0;
    if (!ReadFile(h, &c, 1, &got, nullptr)) {
      DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) return line;  // the writer's end is closed
      return base::Error{"read standard input: " + errorText(code)};
    }
    if (got == 0 || c == '\n') return line;
    if (line.size() == max) return tooLong(max);
    line += c;
  }
}

namespace {

// The console's input mode while a secret is read without echo; put back by
// the reader, or by a console event that ends the process meanwhile.
HANDLE secretInput = nullptr;
DWORD savedMode = 0;
std::atomic<bool> echoOff{false};

void restoreEcho() {
  if (echoOff.exchange(false)) SetConsoleMode(secretInput, savedMode);
}

}  // namespace

base::Result<std::string> readSecretLine(std::string_view prompt, size_t max) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode))
    return readInputLine(max);
  writeErr(prompt);
  secretInput = h;
  savedMode = mode;
  undoOnInterrupt(restoreEcho);
  echoOff.store(true);
  if (!SetConsoleMode(h, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) echoOff.store(false);
  base::Result<std::string> line = readConsoleLine(h, max);
  restoreEcho();
  undoOnInterrupt(nullptr);
  writeErr("\n");
  return line;
}

}  // namespace platform
