// A reader of gzip-compressed tar archives, decompressing as it goes in
// pieces of bounded size: only the file that is taken out is handed on.
#pragma once

#include <functional>
#include <string>

#include "archive/source.h"
#include "base/result.h"

namespace archive {

// Hands the first regular file for which `matches` holds (given the
// entry's full name) to `out`. A bad gzip header gives its error; tar
// headers that end or can't be read end the search, which gives "<wanted>
// not in archive". A failure while reading the file gives its error, after
// the bytes read so far; an error of the sink ends it with that error.
base::Err readTarGz(Source& archive, const std::string& wanted,
                    const std::function<bool(const std::string& name)>& matches, Sink& out);

}  // namespace archive
