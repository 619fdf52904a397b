// SHA-256 through CNG (BCrypt).
#include <windows.h>
// (bcrypt.h needs windows.h first)
#include <bcrypt.h>

#include <algorithm>

#include "base/text.h"
#include "platform/sha256.h"

namespace platform {

// The hash object is made from the algorithm provider, so both handles are kept until the
// destructor. Null marks one that was not opened.
struct SHA256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

std::string sha256Hex(std::string_view bytes) {
  SHA256 hash;
  hash.update(bytes);
  return hash.hexDigest();
}

SHA256::SHA256() : state_(new State) {
  if (BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    state_->alg = nullptr;
    return;
  }
  // With no buffer given for the hash object, CNG allocates and frees the memory itself.
  if (BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0) != 0)
    state_->hash = nullptr;
}

SHA256::~SHA256() {
  // The hash goes before the provider it was made from.
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->alg) BCryptCloseAlgorithmProvider(state_->alg, 0);
  delete state_;
}

void SHA256::update(std::string_view bytes) {
  if (!state_->hash) return;
  // BCryptHashData takes at most 4 GiB at a time.
  const size_t chunk = 1u << 30;
  // Pieces of at most 1 GiB keep each length within a ULONG: 2.5 GiB goes in as 1, 1 and 0.5.
  for (size_t off = 0; off < bytes.size(); off += chunk) {
    ULONG n = static_cast<ULONG>(std::min(chunk, bytes.size() - off));
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + off)), n,
                   0);
  }
}

std::string SHA256::hexDigest() {
  unsigned char digest[32] = {0};
  // BCryptFinishHash wants the exact digest length, which is 32 bytes for SHA-256.
  if (state_->hash) BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
  return base::hexText(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace platform
