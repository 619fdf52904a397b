// What the program is built for, in the terms of frp's release assets.
#pragma once

namespace platform {

// The operating system and processor joined by "_": "windows_amd64".
extern const char* const kReleaseKey;
// The extension of the release archive for that key: ".zip", ".tar.gz".
extern const char* const kReleaseArchiveExt;
// What executable file names end with: ".exe", or nothing.
extern const char* const kExeSuffix;

// What runs a user's programs in the background.
enum class ServiceManager {
  kTaskScheduler,  // Windows' Task Scheduler, through schtasks
  kSystemdUser,    // the user's own systemd manager, through systemctl --user
};
extern const ServiceManager kServiceManager;

}  // namespace platform
