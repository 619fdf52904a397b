// `qv service`: background tunnels as per-user scheduled tasks, managed
// through schtasks (and followed through PowerShell).
#pragma once

#include <string>
#include <vector>

namespace service {

void cmdService(const std::vector<std::string>& args);

// The install sequence: account and name checks with the service, frpc,
// the task definition, then schtasks /Create and /Run.
void serviceInstall(const std::vector<std::string>& args);

}  // namespace service
