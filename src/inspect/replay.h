// Replays: a recorded request sent to the target again, exactly as it
// came, or rebuilt with changes; the answer is recorded as a new exchange
// marked as a replay of the first.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "inspect/hub.h"

namespace inspect {

// The request's bytes with the changes in `changesJSON` (an object with any
// of method, path, headers as [name, value] pairs, body_base64; an empty
// text for none). A changed request gets a Content-Length for its body in
// place of the one it had or its chunked framing. A header value that reads
// as the mask takes the recorded value of the header of that name.
base::Result<std::string> replayBytes(const Exchange& e, const std::string& changesJSON);

// Sends `bytes` to the target on a connection of their own; gives the new
// exchange's id (it is recorded before the target is dialled).
std::uint64_t replay(Hub& hub, std::string bytes, std::uint64_t of);

}  // namespace inspect
