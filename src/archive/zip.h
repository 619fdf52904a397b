// A zip reader over a file or bytes in memory: the central directory, and
// one entry (stored or deflated) handed on in pieces with its size and
// CRC-32 checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/source.h"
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

// Reads the whole central directory, giving each entry to `visit` in
// order; any record that can't be read fails it, after the entries before.
base::Err forEachZipEntry(Source& src, const std::function<void(const ZipEntry&)>& visit);

// The entries in the order of the central directory.
base::Result<std::vector<ZipEntry>> readZipDirectory(Source& src);

// Hands the entry's contents to `out`: never more than its size. An entry
// that can't be opened gives nothing; a failure while reading gives the
// bytes read so far, and an error of the sink ends it with that error.
base::Err readZipEntry(Source& src, const ZipEntry& e, Sink& sink);

}  // namespace archive
