// The background-service manager behind `qv service`: the run context's
// interface (state/service_manager.h), with the Task Scheduler (schtasks,
// PowerShell) and systemd user units (systemctl --user, tail) behind it,
// their tools started through the context's processes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "state/context.h"
#include "state/service_manager.h"

namespace service {

using Background = state::Background;
using Installed = state::Installed;
using Manager = state::ServiceManager;

// The manager's listings read into Installed records: systemctl --user
// list-units --all --plain --no-legend (a unit a line: name, load, active,
// sub, description) and schtasks /Query /FO CSV /NH ("\folder\id","next
// run","status"). Lines of other units or tasks are left out.
std::vector<Installed> readUnitList(const std::string& text);
std::vector<Installed> readTaskList(const std::string& text);

// The manager of the system qv runs on, over the context's processes and
// writers; the context makes it on first use (Context::services).
std::unique_ptr<Manager> systemManager(state::Context& ctx);

// The managers (each in a file of its own).
std::unique_ptr<Manager> newTaskScheduler(state::Context& ctx);
std::unique_ptr<Manager> newSystemdUser(state::Context& ctx);

}  // namespace service
