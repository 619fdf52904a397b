// SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "base/text.h"
#include "platform/sha256.h"

namespace platform {

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return base::hexText(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace platform
