// Interrupt and termination notices. After watchStops(), Ctrl-C,
// Ctrl-Break, SIGINT and SIGTERM (on Windows also the console's close,
// log-off and shut-down events) no longer end the process; each one calls
// `notify` instead, on a thread of the platform's. Call it from the main
// thread before any other thread starts (on POSIX the signals are blocked in
// the calling thread, and threads started later inherit that). A notice from
// the console's close, log-off or shut-down keeps the process alive after
// `notify` until the program ends by itself.
//
// Before that (or in a command that never calls it), those requests end the
// process the system's default way; files named with removeOnInterrupt()
// are removed first.
#pragma once

#include <functional>
#include <string>

namespace platform {

void watchStops(std::function<void()> notify);

// Until forgetOnInterrupt(slot), the file at `path` is removed if an
// interrupt or termination request ends the process (SIGINT, SIGTERM and
// SIGHUP where they would end it; Ctrl-C, Ctrl-Break and the console's
// close, log-off and shut-down on Windows). Gives the slot, or -1 when
// every slot is in use or the path is too long to keep.
int removeOnInterrupt(const std::string& path);
void forgetOnInterrupt(int slot);

}  // namespace platform
