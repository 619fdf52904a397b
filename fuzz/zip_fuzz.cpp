// The zip reader on outside bytes: the central directory, every entry, and
// archive::extract as qv calls it on a downloaded release.
#include <zlib.h>

#include <cstdint>
#include <string>

#include "archive/extract.h"
#include "archive/zip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string archive = fuzz::bytes(data, size);

  base::Result<std::vector<archive::ZipEntry>> entries = archive::readZipDirectory(archive);
  if (entries.ok()) {
    // Every directory record takes at least 46 bytes of the archive.
    FUZZ_CHECK(entries->size() <= size / 46);
    for (const archive::ZipEntry& e : *entries) {
      archive::Extracted x = archive::readZipEntry(archive, e);
      // Never more than the entry says, and what is whole is checked.
      FUZZ_CHECK(x.bytes.size() <= e.size);
      if (!x.err) {
        FUZZ_CHECK(x.bytes.size() == e.size);
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(x.bytes.data()),
                          static_cast<uInt>(x.bytes.size()));
        FUZZ_CHECK(static_cast<uint32_t>(crc) == e.crc32);
      }
    }
  }

  archive::Extracted x = archive::extract(archive, ".zip", "frpc.exe");
  if (!x.err) FUZZ_CHECK(entries.ok());
  return 0;
}
