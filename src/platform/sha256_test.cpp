/*
 * Checks the digests against known values, for bytes given at once and in pieces. Both ways must
 * agree on the same million bytes, and a digest that was given nothing must equal that of the
 * empty string.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

TEST(SHA256, KnownDigests) {
  EXPECT_EQ(platform::sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(platform::sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // A zero byte is data like another: the length counts, not a terminator.
  EXPECT_EQ(platform::sha256Hex(std::string(1, '\0')),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST(SHA256, PiecesGiveTheDigestOfTheWhole) {
  // A million 'a's in uneven pieces, some empty, across the 64-byte blocks.
  platform::SHA256 hash;
  size_t given = 0;
  // The sizes run 0, 13, 104, 741, 200, 413 and so on, below 1000; the last piece is cut so that
  // the total is exactly a million.
  for (size_t n = 0; given < 1000000; n = (n * 7 + 13) % 1000) {
    size_t take = std::min(n, 1000000 - given);
    hash.update(std::string(take, 'a'));
    given += take;
  }
  EXPECT_EQ(hash.hexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  platform::SHA256 none;
  EXPECT_EQ(none.hexDigest(), platform::sha256Hex(""));
}
