// Taking one file out of a release archive, zip or gzip-compressed tar,
// read from a file (or bytes in memory) and handed on in pieces.
#pragma once

#include <string>

#include "archive/source.h"
#include "base/result.h"

namespace archive {

// The last element of a path: both "/" and "\" separate elements, and
// separators at the end are dropped first.
std::string baseName(const std::string& path);

// Hands the first entry whose base name is `wanted` to `out`: from a zip
// when `ext` is exactly ".zip", otherwise from a gzip-compressed tar. After
// a read error `out` has had the bytes read so far; an error of `out` ends
// it with that error.
base::Err extract(Source& archive, const std::string& ext, const std::string& wanted, Sink& out);

struct Extracted {
  std::string bytes;  // the file's contents (what was read, on a read error)
  base::Err err;
};

// extract() over bytes in memory, collecting the file in memory.
Extracted extract(const std::string& archive, const std::string& ext, const std::string& wanted);

}  // namespace archive
