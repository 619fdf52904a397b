// The local target of a tunnel and the arguments of `qv http` and
// `qv service install`: one port or host:port, and an optional --name.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tunnel {

struct Target {
  std::string host;  // never empty; 127.0.0.1 for no host, an empty one or localhost
  std::string port;  // as the user typed it; its value lies in 1..65535

  // "host:port"
  std::string text() const { return host + ":" + port; }
};

struct HTTPArgs {
  Target where;
  std::string name;  // empty when no name was given
};

// Parses one target argument; the error is "not a port: <arg>".
base::Result<Target> parseTarget(const std::string& arg);

// Parses the arguments after the command words under the flag-set name
// ("http" or "service install"). A bad flag ends the program as the flag
// parser does; other bad arguments are an error.
base::Result<HTTPArgs> parseHTTPArgs(const std::string& setName,
                                     const std::vector<std::string>& args);

}  // namespace tunnel
