#include "archive/tar_gz.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace archive {

namespace {

// A ustar header block of a regular file; `size` is the 12 bytes of the
// size field as they stand.
std::string header(const std::string& name, const std::string& size) {
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size());
  std::memcpy(&h[100], "0000644", 7);
  std::memcpy(&h[124], size.data(), 12);
  h[156] = '0';
  std::memcpy(&h[257],
              "ustar\0"
              "00",
              8);
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  std::snprintf(&h[148], 8, "%06o", sum);
  return h;
}

std::string octalSize(size_t n) {
  char buf[13];
  std::snprintf(buf, sizeof buf, "%011zo", n);
  return std::string(buf, 12);
}

std::string gzip(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Extracted take(const std::string& tar, const std::string& wanted) {
  return readTarGz(gzip(tar), wanted, [&](const std::string& n) { return n == wanted; });
}

}  // namespace

TEST(TarGz, SizesNearTheLimitNeverRewind) {
  std::string frpc = header("frpc", octalSize(4)) + "evil" + std::string(508, '\0');
  EXPECT_EQ(take(frpc, "frpc").bytes, "evil");
  // Base-256 sizes up to INT64_MAX: skipping them runs into the end of the
  // stream, and what follows is never read as a header.
  for (const char* size :
       {"\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", "\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\x01",
        "\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xfe\x01"}) {
    Extracted out = take(header("a", std::string(size, 12)) + frpc, "frpc");
    ASSERT_TRUE(out.err);
    EXPECT_EQ(out.err->msg, "frpc not in archive");
    EXPECT_EQ(out.bytes, "");
  }
  // The file itself with such a size: what there is, and the stream's end.
  Extracted out =
      take(header("frpc", std::string("\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", 12)) + "data",
           "frpc");
  ASSERT_TRUE(out.err);
  EXPECT_EQ(out.err->msg, "unexpected EOF");
  EXPECT_EQ(out.bytes, "data");
}

}  // namespace archive
