// SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "base/text.h"
#include "platform/sha256.h"

namespace platform {

// Defined here so that the header needs nothing from OpenSSL.
struct SHA256::State {
  EVP_MD_CTX* ctx = nullptr;
};

std::string sha256Hex(std::string_view bytes) {
  SHA256 hash;
  hash.update(bytes);
  return hash.hexDigest();
}

SHA256::SHA256() : state_(new State) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx) EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}

SHA256::~SHA256() {
  // EVP_MD_CTX_free accepts null, so no check is needed.
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void SHA256::update(std::string_view bytes) {
  if (state_->ctx) EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string SHA256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE] = {0};
  // EVP_DigestFinal_ex sets this to the bytes written, 32 for SHA-256, so only that part of the
  // larger buffer becomes the 64 characters.
  unsigned int len = 32;
  if (state_->ctx) EVP_DigestFinal_ex(state_->ctx, digest, &len);
  return base::hexText(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace platform
