// die, logf and the process exit.
#include "ui/messages.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"

namespace ui {

// Every way out of qv comes here: main with the status the dispatcher gave,
// and die from the dispatcher once a command has returned its error. A command's
// own clean-up (temporary files, frpc's configuration) has run by then, in
// its destructors. The exit then skips the static destructors and atexit
// handlers: the detached stop-notice thread (watchStops) may still be
// running and using static state, and nothing is left to flush, since
// output goes to the descriptors as it is written.
void exitNow(int status) { platform::exitProcess(status); }

void dieMessage(const std::string& message) {
  platform::writeErr("qv: " + message + "\n");
  exitNow(1);
}

void logMessage(const std::string& message) {
  platform::writeErr(platform::localTimestamp() + " qv: " + message + "\n");
}

}  // namespace ui
