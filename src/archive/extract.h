// Taking one file out of a release archive held in memory: zip, or
// gzip-compressed tar.
#pragma once

#include <string>

#include "base/result.h"

namespace archive {

struct Extracted {
  std::string bytes;  // the file's contents (what was read, on a read error)
  base::Err err;
};

// The last element of a path: both "/" and "\" separate elements, and
// separators at the end are dropped first.
std::string baseName(const std::string& path);

// The first entry whose base name is `wanted`: from a zip when `ext` is
// exactly ".zip", otherwise from a gzip-compressed tar.
Extracted extract(const std::string& archive, const std::string& ext, const std::string& wanted);

}  // namespace archive
