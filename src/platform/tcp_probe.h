// Bounded TCP connections to see whether a target or a server answers: an
// attempt that closes at once, and a connection for a short exchange of
// bytes (a proxy's CONNECT, a websocket upgrade).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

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

// An open connection for a short exchange. Every call ends by the deadline
// set when it was opened; the errors are reasons alone, as tryConnect's.
class TCPConnection {
 public:
  virtual ~TCPConnection() = default;
  // Sends all of `bytes`.
  virtual base::Err send(std::string_view bytes) = 0;
  // Up to `max` bytes, as soon as any have come; empty once the other side
  // has closed its end.
  virtual base::Result<std::string> receive(size_t max) = 0;
};

// Connects as tryConnect does and keeps the connection open, for at most
// `timeout` from now all told.
base::Result<std::unique_ptr<TCPConnection>> openTCP(const std::string& host, int port,
                                                     std::chrono::milliseconds timeout);

}  // namespace platform
