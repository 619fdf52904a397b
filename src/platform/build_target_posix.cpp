// The build target on Linux.
#include "platform/build_target.h"

#if !defined(__linux__) || !defined(__x86_64__)
#error "qv is built for Linux on x86-64 and Windows on x86-64 only"
#endif

namespace platform {

// Link-time constants for Linux: the key and the extension together describe one release archive,
// so a change to either must fit the other.
const char* const kReleaseKey = "linux_amd64";
const char* const kReleaseArchiveExt = ".tar.gz";
const char* const kExeSuffix = "";
const ServiceManager kServiceManager = ServiceManager::kSystemdUser;

}  // namespace platform
