// The tar.gz reader on outside bytes, as qv calls it on a downloaded
// release: gzip header, inflate, tar headers.
#include <cstdint>
#include <string>

#include "archive/extract.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string archive = fuzz::bytes(data, size);
  archive::Extracted x = archive::extract(archive, ".tar.gz", "frpc");
  // Nothing is taken out of bytes that are not even a gzip header.
  if (size < 10) FUZZ_CHECK(x.err.failed() && x.bytes.empty());
  return 0;
}
