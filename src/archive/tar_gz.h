// A reader of gzip-compressed tar archives held in memory, decompressing
// as it goes: only the file that is taken out is kept.
#pragma once

#include <functional>
#include <string>

#include "archive/extract.h"

namespace archive {

// The first regular file for which `matches` holds, given the entry's full
// name. A bad gzip header gives its error; tar headers that end or can't be
// read end the search, which gives "<wanted> not in archive".
Extracted readTarGz(const std::string& archive, const std::string& wanted,
                    const std::function<bool(const std::string& name)>& matches);

}  // namespace archive
