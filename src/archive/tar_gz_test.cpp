#include "archive/tar_gz.h"

#include "archive/extract.h"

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
  return {buf, 12};
}

// A gzip member of the data; with a name, its header carries it (FNAME).
std::string gzipNamed(const std::string& data, const std::string& name, int level = 1) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  gz_header h{};
  h.name = reinterpret_cast<Bytef*>(const_cast<char*>(name.c_str()));
  if (!name.empty()) deflateSetHeader(&zs, &h);
  std::string out(deflateBound(&zs, data.size()) + name.size() + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string gzip(const std::string& data) { return gzipNamed(data, "", Z_BEST_COMPRESSION); }

// Bytes that hardly compress, the same every time.
std::string noise(size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return out;
}

std::string entry(const std::string& name, const std::string& data) {
  return header(name, octalSize(data.size())) + data +
         std::string((512 - data.size() % 512) % 512, '\0');
}

// Takes what it is given until `room` runs out, then refuses.
class SmallDisk : public Sink {
 public:
  explicit SmallDisk(size_t room) : room_(room) {}
  base::Err write(std::string_view piece) override {
    if (piece.size() > room_) return base::fail("write frpc.tmp: no space left on device");
    room_ -= piece.size();
    bytes.append(piece);
    return std::nullopt;
  }
  std::string bytes;

 private:
  size_t room_;
};

Extracted take(const std::string& tar, const std::string& wanted) {
  std::string archive = gzip(tar);
  MemorySource source(archive);
  StringSink out;
  base::Err err = readTarGz(
      source, wanted, [&](const std::string& n) { return n == wanted; }, out);
  return {out.bytes, err};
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
    ASSERT_TRUE(out.err.failed());
    EXPECT_EQ(out.err->msg, "frpc not in archive");
    EXPECT_EQ(out.bytes, "");
  }
  // The file itself with such a size: what there is, and the stream's end.
  Extracted out =
      take(header("frpc", std::string("\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", 12)) + "data",
           "frpc");
  ASSERT_TRUE(out.err.failed());
  EXPECT_EQ(out.err->msg, "unexpected EOF");
  EXPECT_EQ(out.bytes, "data");
}

TEST(TarGz, ReadsInPiecesAcrossMembersAndLongHeaders) {
  const std::string frpc = noise(300000, 2);
  const std::string tar =
      entry("a", noise(100000, 1)) + entry("dir/frpc", frpc) + std::string(1024, '\0');
  // Two members, the first with a name far longer than a piece of reading,
  // each longer than 64 KiB compressed, split inside the wanted file.
  const std::string archive = gzipNamed(tar.substr(0, 150001), std::string(10000, 'n')) +
                              gzipNamed(tar.substr(150001), "x");
  auto isFrpc = [](const std::string& n) { return n == "dir/frpc"; };
  MemorySource source(archive);
  StringSink out;
  EXPECT_TRUE(readTarGz(source, "frpc", isFrpc, out).ok());
  EXPECT_TRUE(out.bytes == frpc);

  // A sink that refuses ends the reading with its own error.
  SmallDisk disk(200000);
  base::Err err = readTarGz(source, "frpc", isFrpc, disk);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err->msg, "write frpc.tmp: no space left on device");
  EXPECT_LE(disk.bytes.size(), 200000u);
  EXPECT_EQ(disk.bytes, frpc.substr(0, disk.bytes.size()));

  // A name that never ends is the stream's end.
  std::string cut = gzipNamed("", std::string(10000, 'n')).substr(0, 9000);
  MemorySource cutSource(cut);
  base::Err eof = readTarGz(cutSource, "frpc", isFrpc, out);
  ASSERT_TRUE(eof.failed());
  EXPECT_EQ(eof->msg, "unexpected EOF");
}

}  // namespace archive
