// The one way the process ends: at once, with an exit status.
#pragma once

namespace platform {

// Ends the process with `status`. Other threads are stopped where they
// are; static destructors and atexit handlers do not run. Output needs no
// flush: it goes to the descriptors as it is written.
[[noreturn]] void exitProcess(int status);

}  // namespace platform
