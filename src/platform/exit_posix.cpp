// The process exit on POSIX systems.
#include <cstdlib>

#include "platform/exit.h"

namespace platform {

void exitProcess(int status) { std::_Exit(status); }

}  // namespace platform
