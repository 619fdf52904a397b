// `qv service`: background tunnels as per-user scheduled tasks, managed
// through schtasks (and followed through PowerShell) on Windows, and as
// systemd user units, managed through systemctl --user, on Linux.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace service {

base::Err cmdService(const std::vector<std::string>& args);

// The install sequence: account and name checks with the service, frpc,
// then the task definition and schtasks /Create and /Run, or the unit and
// systemctl --user enable and restart.
base::Err serviceInstall(const std::vector<std::string>& args);

}  // namespace service
