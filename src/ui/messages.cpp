// die, logf and the process exit.
#include "ui/messages.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"

namespace ui {

void exitNow(int status) { std::_Exit(status); }

void dieMessage(const std::string& message) {
  platform::writeErr("qv: " + message + "\n");
  exitNow(1);
}

void logMessage(const std::string& message) {
  platform::writeErr(platform::localTimestamp() + " qv: " + message + "\n");
}

}  // namespace ui
