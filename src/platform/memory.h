// Hints about large buffers held in memory.
#pragma once

#include <cstddef>

namespace platform {

// Asks the system to back a buffer of many megabytes with large pages, so
// that writing it the first time takes a few page faults instead of one
// per 4 KiB. Call it before the buffer is first written; a system that
// declines (or has no such pages) changes nothing.
void adviseLargeBuffer(void* data, std::size_t size);

}  // namespace platform
