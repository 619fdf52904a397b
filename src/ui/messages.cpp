// The message texts and the process exit.
#include "ui/messages.h"

#include "base/printable.h"
#include "platform/clock.h"
#include "platform/exit.h"

namespace ui {

// Every way out of qv comes here: main with the status the dispatcher gave.
// A command's own clean-up (temporary files, frpc's configuration) has run
// by then, in its destructors. The exit then skips the static destructors
// and atexit handlers: the detached stop-notice thread (holdStops) may
// still be running and using static state, and nothing is left to flush,
// since output goes to the descriptors as it is written.
void exitNow(int status) { platform::exitProcess(status); }

// Both texts go through printable, so that no text from outside (the
// command line, a path, the service's reply) reaches the terminal with its
// control characters, whoever made the message; text already made printable
// comes out the same.
std::string dieText(const std::string& message) { return "qv: " + base::printable(message) + "\n"; }

std::string logText(const std::string& message) {
  return platform::localTimestamp() + " qv: " + base::printable(message) + "\n";
}

}  // namespace ui
