// qv service on Linux: background tunnels as systemd user units, managed
// through systemctl --user.
#pragma once

#include <string>
#include <vector>

namespace service {

// True when this system runs background tunnels as systemd user units
// (Linux); otherwise they are scheduled tasks (Windows).
bool systemdUser();

// Stops the program unless systemctl --user reaches the user's manager.
void requireUserManager();

// Writes the unit (replacing one of that name), reloads the manager,
// enables the unit and starts it, or restarts it when it runs. Stops the
// program on failure.
void installUnit(const std::string& id, const std::string& exe,
                 const std::vector<std::string>& taskArgs, const std::string& homeDir,
                 const std::string& logPath, const std::string& frpcPath);

// The line to print after an install when the user's units stop at
// log-out (lingering off, or unknown); empty when they keep running.
std::string lingerNote();

void unitList();
void unitStatus(const std::string& id);
void unitUninstall(const std::string& id);

}  // namespace service
