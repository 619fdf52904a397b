// Random bytes through CNG (BCryptGenRandom).
#include <windows.h>
// (bcrypt.h needs windows.h first)
#include <bcrypt.h>

#include "platform/random.h"

namespace platform {

base::Result<std::string> randomBytes(size_t count) {
  std::string out(count, '\0');
  NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                    static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return base::Error{"no random bytes: BCryptGenRandom failed"};
  return out;
}

}  // namespace platform
