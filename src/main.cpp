// qv: public HTTPS URLs for services on your machine.
#include "cli/dispatch.h"
#include "cli/messages.h"
#include "platform/env.h"

int main(int argc, char** argv) { exitNow(run(platform::arguments(argc, argv))); }
