// Service ids: made from a tunnel's target and name, typed by the user for
// status, logs and uninstall, and the name of the log file. The same for
// every service manager.
#pragma once

#include <string>

#include "base/result.h"

namespace service {

// "qv-" and the name (or host and port) lower-cased, each run of bytes
// other than a-z, 0-9 and "-" turned into one "-", and "-" trimmed off:
// 127.0.0.1:3000 gives qv-3000, My.Host:80 gives qv-my-host-80.
std::string serviceID(const std::string& host, const std::string& port, const std::string& name);

// The id without its "qv-", as users type it.
std::string shortID(const std::string& id);

// An id typed for status, logs or uninstall names a unit file, a log file
// and a task: an error when it holds a path separator ("/" or "\\"), which
// would reach outside their folders, or a control character.
base::Err typedIDSafe(const std::string& id);

// A typed id (short or full) as a service id; nothing else is changed.
std::string fullID(const std::string& typed);

// The name of a background tunnel's log file in the logs folder: <id>.log.
std::string logFileName(const std::string& id);

}  // namespace service
