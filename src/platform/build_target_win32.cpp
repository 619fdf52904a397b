// The build target on Windows.
#include "platform/build_target.h"

#if !defined(_WIN64) || !(defined(__x86_64__) || defined(_M_X64))
#error "qv is built for Linux on x86-64 and Windows on x86-64 only"
#endif

namespace platform {

// Windows values for the constants that the Linux source also defines; a build links just one of
// the two, or the symbols clash.
const char* const kReleaseKey = "windows_amd64";
const char* const kReleaseArchiveExt = ".zip";
const char* const kExeSuffix = ".exe";
const ServiceManager kServiceManager = ServiceManager::kTaskScheduler;

}  // namespace platform
