// Large-buffer hints on Windows: large pages need a privilege that users
// don't have, so there is nothing to ask for.
#include "platform/memory.h"

namespace platform {

void adviseLargeBuffer(void*, std::size_t) {}

}  // namespace platform
