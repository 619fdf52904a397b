// SHA-256 through CNG (BCrypt).
#include <windows.h>
// (bcrypt.h needs windows.h first)
#include <bcrypt.h>

#include <algorithm>

#include "base/text.h"
#include "platform/sha256.h"

namespace platform {

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[32] = {0};
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
      // BCryptHashData takes at most 4 GiB at a time.
      const size_t chunk = 1u << 30;
      for (size_t off = 0; off < bytes.size(); off += chunk) {
        ULONG n = static_cast<ULONG>(std::min(chunk, bytes.size() - off));
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + off)), n, 0);
      }
      BCryptFinishHash(hash, digest, sizeof digest, 0);
      BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
  }
  return base::hexText(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace platform
