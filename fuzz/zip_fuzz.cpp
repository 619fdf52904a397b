// The zip reader on outside bytes: the central directory, every entry, and
// archive::extract as qv calls it on a downloaded release (the same readers
// over a file, here over memory).
#include <zlib.h>

#include <cstdint>
#include <string>

#include "archive/extract.h"
#include "archive/zip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string archive = fuzz::bytes(data, size);
  archive::MemorySource source(archive);

  base::Result<std::vector<archive::ZipEntry>> entries = archive::readZipDirectory(source);
  if (entries.ok()) {
    // Every directory record takes at least 46 bytes of the archive.
    FUZZ_CHECK(entries->size() <= size / 46);
    for (const archive::ZipEntry& e : *entries) {
      archive::StringSink out;
      base::Err err = archive::readZipEntry(source, e, out);
      // Never more than the entry says, and what is whole is checked.
      FUZZ_CHECK(out.bytes.size() <= e.size);
      if (err.ok()) {
        FUZZ_CHECK(out.bytes.size() == e.size);
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.bytes.data()),
                          static_cast<uInt>(out.bytes.size()));
        FUZZ_CHECK(static_cast<uint32_t>(crc) == e.crc32);
      }
    }
  }

  archive::Extracted x = archive::extract(archive, ".zip", "frpc.exe");
  if (x.err.ok()) FUZZ_CHECK(entries.ok());
  return 0;
}
