// Interrupt and termination notices. After watchStops(), Ctrl-C,
// Ctrl-Break, SIGINT and SIGTERM (on Windows also the console's close,
// log-off and shut-down events) no longer end the process; each one calls
// `notify` instead, on a thread of the platform's.
#pragma once

#include <functional>

namespace platform {

void watchStops(std::function<void()> notify);

}  // namespace platform
