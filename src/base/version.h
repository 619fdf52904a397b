// The program's build constants.
#pragma once

namespace base {

// The program's version, set when it is built.
extern const char* const version;
// The frp release whose frpc the program runs.
extern const char* const frpVersion;
// The built-in base URL of the service.
extern const char* const defaultHost;

}  // namespace base
