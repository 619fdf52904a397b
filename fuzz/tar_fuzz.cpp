// The tar headers behind gzip: the input is a tar stream, compressed here
// so that the fuzzer works on the headers (sizes in octal and base-256,
// GNU long names, pax records) rather than on deflate. Every 512-byte block
// gets a right checksum first, or hardly any mutation would get past it
// (the tar_gz target keeps wrong ones).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/extract.h"
#include "fuzz_support.h"

namespace {

std::string gzip(const std::string& raw) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
  std::string out(deflateBound(&zs, raw.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Writes the header checksum of the block at h: the sum of its bytes with
// the checksum field taken as blanks, in octal as tar writes it.
void fixChecksum(char* h) {
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(h[i]);
  std::snprintf(h + 148, 8, "%06o", sum);
  h[155] = ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string tar = fuzz::bytes(data, size);
  for (size_t at = 0; at + 512 <= tar.size(); at += 512) fixChecksum(&tar[at]);
  archive::Extracted x = archive::extract(gzip(tar), ".tar.gz", "frpc");
  // The file taken out is made of the stream's bytes: never more of them.
  FUZZ_CHECK(x.bytes.size() <= size);
  if (x.err.ok()) FUZZ_CHECK(size >= 512);
  return 0;
}
