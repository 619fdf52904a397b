// A bounded TCP connection attempt: does anything accept connections at
// host:port? Used to see whether a target or a server answers.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"

namespace platform {

// Resolves `host` (a name, an IPv4 address or a bare IPv6 address such as
// "::1", without brackets) and connects to each of its addresses in turn
// until one accepts, then closes the connection at once. The whole attempt,
// resolving included where the system allows it, is bounded by `timeout`.
// The error's message is the reason alone, for the caller to put after the
// address: "connection refused", "timed out", "cannot resolve \"<host>\": ..."
// or the system's text.
base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace platform
