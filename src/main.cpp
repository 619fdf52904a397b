// qv: public HTTPS URLs for services on your machine.
#include "cli/dispatch.h"
#include "platform/env.h"
#include "ui/messages.h"

int main(int argc, char** argv) { ui::exitNow(cli::dispatch(platform::arguments(argc, argv))); }
