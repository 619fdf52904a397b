// Interrupt and termination notices. After watchStops(), Ctrl-C,
// Ctrl-Break, SIGINT and SIGTERM (on Windows also the console's close,
// log-off and shut-down events) no longer end the process; each one calls
// `notify` instead, on a thread of the platform's. Call it from the main
// thread before any other thread starts (on POSIX the signals are blocked in
// the calling thread, and threads started later inherit that). A notice from
// the console's close, log-off or shut-down keeps the process alive after
// `notify` until the program ends by itself.
#pragma once

#include <functional>

namespace platform {

void watchStops(std::function<void()> notify);

}  // namespace platform
