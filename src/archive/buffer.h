// Sizing the large buffers that archives are unpacked into.
#pragma once

#include <string>

#include "platform/memory.h"

namespace archive {

// Resizes the buffer to n bytes, asking for large pages first when it has
// to grow, since the new bytes are about to be written.
inline void resizeLarge(std::string& s, size_t n) {
  if (n > s.capacity()) {
    s.reserve(n);
    platform::adviseLargeBuffer(&s[0], s.capacity());
  }
  s.resize(n);
}

}  // namespace archive
