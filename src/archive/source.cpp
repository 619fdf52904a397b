// Archive bytes held in memory.
#include "archive/source.h"

#include <cstring>

namespace archive {

base::Err MemorySource::readAt(std::uint64_t offset, char* dst, size_t n) {
  // The first test keeps the subtraction from wrapping below zero; a sum offset + n could overflow
  // and pass.
  if (offset > bytes_.size() || n > bytes_.size() - offset)
    return base::fail("read past the end of the archive");
  if (n > 0) std::memcpy(dst, bytes_.data() + offset, n);
  return std::nullopt;
}

}  // namespace archive
