// SHA-256 digests: of bytes at hand, or of bytes that arrive piece by piece.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The digest of the bytes as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view bytes);

// A digest computed as the bytes come: update() with each piece in order,
// then hexDigest() once.
class SHA256 {
 public:
  SHA256();
  ~SHA256();
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  void update(std::string_view bytes);
  // The digest of every byte given so far, as sha256Hex writes it. Ends the
  // digest: call it once.
  std::string hexDigest();

 private:
  struct State;
  State* state_;
};

}  // namespace platform
