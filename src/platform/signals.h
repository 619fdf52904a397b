// Interrupt and termination notices. After watchStops(), Ctrl-C,
// Ctrl-Break, SIGINT and SIGTERM (on Windows also the console's close,
// log-off and shut-down events) no longer end the process; each one calls
// `notify` instead, on a thread of the platform's. A notice from the
// console's close, log-off or shut-down keeps the process alive after
// `notify` until the program ends by itself.
//
// Before that (or in a command that never calls it), those requests end the
// process the system's default way; files named with removeOnInterrupt()
// are removed first, and the undo given to undoOnInterrupt() runs.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Called first in main, before any other thread starts. On POSIX it blocks
// SIGINT and SIGTERM, which every thread started later inherits (libcurl's
// resolver threads among them), and takes them on a thread of its own with
// sigwait, which ends the process as above until watchStops(); a signal can
// then never land on a thread that would end the process without its
// clean-up, nor be lost once stops are watched. On Windows nothing is
// needed: console events come on a thread the system starts for them.
void holdStops();

// Calls holdStops() if main has not.
void watchStops(std::function<void()> notify);

// `undo` (nullptr: none) runs when an interrupt or termination request ends
// the process, after the files are removed; on POSIX it must be safe in a
// signal handler. For a change of the terminal's settings to put back.
void undoOnInterrupt(void (*undo)());

// Until forgetOnInterrupt(slot), the file at `path` is removed if an
// interrupt or termination request ends the process (SIGINT, SIGTERM and
// SIGHUP where they would end it; Ctrl-C, Ctrl-Break and the console's
// close, log-off and shut-down on Windows). Gives the slot, or -1 when
// every slot is in use or the path is too long to keep.
int removeOnInterrupt(const std::string& path);
void forgetOnInterrupt(int slot);

}  // namespace platform
