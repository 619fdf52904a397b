// qv service on Linux: background tunnels as systemd user units, managed
// through systemctl --user.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace service {

// True when this system runs background tunnels as systemd user units
// (Linux); otherwise they are scheduled tasks (Windows).
bool systemdUser();

// An error unless systemctl --user reaches the user's manager.
base::Err requireUserManager();

// Writes the unit (replacing one of that name), reloads the manager,
// enables the unit and starts it, or restarts it when it runs.
base::Err installUnit(const std::string& id, const std::string& exe,
                      const std::vector<std::string>& taskArgs, const std::string& homeDir,
                      const std::string& logPath, const std::string& frpcPath);

// The line to print after an install when the user's units stop at
// log-out (lingering off, or unknown); empty when they keep running.
std::string lingerNote();

base::Err unitList();
base::Err unitStatus(const std::string& id);
base::Err unitUninstall(const std::string& id);

}  // namespace service
