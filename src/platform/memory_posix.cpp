// Large-buffer hints on Linux: transparent huge pages through madvise.
#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace platform {

void adviseLargeBuffer(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  const std::uintptr_t huge = 2u << 20;
  std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): page-aligned addresses are computed as integers
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data, (void)size;
#endif
}

}  // namespace platform
