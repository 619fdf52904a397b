// A zip reader over bytes in memory: the central directory, and one entry
// (stored or deflated) read whole with its size and CRC-32 checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "base/result.h"

namespace archive {

struct ZipEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t headerOffset = 0;  // of the entry's local header
};

// The entries in the order of the central directory.
base::Result<std::vector<ZipEntry>> readZipDirectory(const std::string& archive);

// The entry's contents. An entry that can't be opened gives no bytes; a
// failure while reading gives the bytes read so far.
Extracted readZipEntry(const std::string& archive, const ZipEntry& entry);

}  // namespace archive
