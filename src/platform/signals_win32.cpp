// Stop notices on Windows: a console control handler.
#include "platform/win32.h"

#include "platform/signals.h"

namespace platform {

namespace {

std::function<void()>* stopNotify = nullptr;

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

}  // namespace

void watchStops(std::function<void()> notify) {
  stopNotify = new std::function<void()>(std::move(notify));  // lives as long as the process
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace platform
