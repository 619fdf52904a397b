// Stop notices on Windows: a console control handler. Before watchStops(),
// another handler removes the files named for it and lets the system's
// default handling end the process.
#include <mutex>

#include "platform/signals.h"
#include "platform/win32.h"

namespace platform {

namespace {

std::function<void()>* stopNotify = nullptr;

// The files to remove, by slot; an empty path is a free slot.
constexpr int kSlots = 4;
std::mutex slotsMu;
std::wstring slotPath[kSlots];
bool watching = false;  // under slotsMu
bool removerSet = false;
void (*undoAtEnd)() = nullptr;  // under slotsMu

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      (*stopNotify)();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      (*stopNotify)();
      // Windows ends the process as soon as this returns. Hold it here
      // while the main flow stops frpc and cleans up; the process ends
      // when the command returns.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

// Runs before the default handling ends the process. Once stops are
// watched the process does not end, and the files stay with their owner.
BOOL WINAPI removeFiles(DWORD) {
  std::lock_guard<std::mutex> lock(slotsMu);
  if (watching) return FALSE;
  for (const std::wstring& path : slotPath) {
    if (!path.empty()) DeleteFileW(path.c_str());
  }
  if (undoAtEnd) undoAtEnd();
  return FALSE;
}

}  // namespace

// Console events come on a thread the system starts for each one, whatever
// threads qv has made: nothing to hold.
void holdStops() {}

void undoOnInterrupt(void (*undo)()) {
  std::lock_guard<std::mutex> lock(slotsMu);
  if (!removerSet) removerSet = SetConsoleCtrlHandler(removeFiles, TRUE) != 0;
  undoAtEnd = undo;
}

void watchStops(std::function<void()> notify) {
  {
    std::lock_guard<std::mutex> lock(slotsMu);
    watching = true;
  }
  stopNotify = new std::function<void()>(std::move(notify));  // lives as long as the process
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int removeOnInterrupt(const std::string& path) {
  std::wstring wide = widen(path);
  if (wide.empty()) return -1;
  std::lock_guard<std::mutex> lock(slotsMu);
  if (!removerSet) removerSet = SetConsoleCtrlHandler(removeFiles, TRUE) != 0;
  for (int i = 0; i < kSlots; ++i) {
    if (!slotPath[i].empty()) continue;
    slotPath[i] = wide;
    return i;
  }
  return -1;
}

void forgetOnInterrupt(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> lock(slotsMu);
  slotPath[slot].clear();
}

}  // namespace platform
