// Bodies sent gzip- or deflate-encoded, decoded for display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect/exchange.h"

namespace inspect {

// The body decoded as its Content-Encoding (gzip, x-gzip or deflate) says,
// at most kMaxBody bytes of it; nothing for another encoding or none, or
// for bytes that do not decode. A body kept only in part decodes as far as
// it goes.
std::optional<std::string> decodedBody(const Message& m);

}  // namespace inspect
