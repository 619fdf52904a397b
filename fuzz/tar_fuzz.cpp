// The tar headers behind gzip: the input is a tar stream, compressed here
// so that the fuzzer works on the headers (sizes in octal and base-256,
// GNU long names, pax records) rather than on deflate.
#include <zlib.h>

#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string tar = fuzz::bytes(data, size);
  archive::Extracted x = archive::extract(gzip(tar), ".tar.gz", "frpc");
  // The file taken out is made of the stream's bytes: never more of them.
  FUZZ_CHECK(x.bytes.size() <= size);
  if (!x.err) FUZZ_CHECK(size >= 512);
  return 0;
}
