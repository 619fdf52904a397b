// qv: public HTTPS URLs for services on your machine.
#include "cli/dispatch.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "ui/messages.h"

int main(int argc, char** argv) {
  // Before any thread: Ctrl-C and SIGTERM then come to one place, whichever
  // threads the command starts.
  platform::holdStops();
  ui::exitNow(cli::dispatch(platform::arguments(argc, argv)));
}
