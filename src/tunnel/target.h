// The local target of a tunnel and the arguments of `qv http` and
// `qv service install`: one port or host:port, and an optional --name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "command/command.h"

namespace tunnel {

struct Target {
  std::string host;  // never empty; 127.0.0.1 for no host, an empty one or localhost
  std::string port;  // as the user typed it; its value lies in 1..65535

  // "host:port"
  std::string text() const { return host + ":" + port; }
};

// Where the inspector listens: a loopback host and a port. `chosen` is
// false for the default, 127.0.0.1 from port 4040 up to 4059.
struct InspectAddr {
  std::string host = "127.0.0.1";  // 127.0.0.1 or ::1 (localhost is 127.0.0.1)
  int port = 4040;
  bool chosen = false;
};

struct HTTPArgs {
  Target where;
  std::string name;                    // empty when no name was given
  std::optional<InspectAddr> inspect;  // --inspect or --inspect-addr
};

// Parses one target argument; the error is "not a port: <arg>".
base::Result<Target> parseTarget(const std::string& arg);

// What the rows of `qv http` and `qv service install` declare: the
// arguments of their usage line, and their one flag.
inline const char* const kTargetUsage = "<port | host:port> [--name myapp]";
ui::Flag nameFlag();

// The flags of `qv http` alone: --inspect and --inspect-addr.
std::vector<ui::Flag> inspectFlags();

// Parses --inspect-addr: HOST:PORT with a loopback host (127.0.0.1, ::1,
// [::1], localhost) and a port in 1..65535; anything else is refused.
base::Result<InspectAddr> parseInspectAddr(const std::string& arg);

// Parses the arguments after the command words, with the flags of the
// call's row. Not one target is an error of kind kUsage; a bad flag and -h
// are the flag parser's errors (ui/flags.h); a bad port is a failure.
base::Result<HTTPArgs> parseHTTPArgs(const command::Call& call);

}  // namespace tunnel
