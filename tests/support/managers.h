// Unit-test helper: the service manager a test's run makes, one of the two
// real ones over the run's fake tools.
#pragma once

#include <string>

#include "service/manager.h"
#include "state/context.h"

enum class Via { kSystemd, kTasks };

// systemd user units in `unitDir` for the user zoe, or the Task Scheduler.
inline state::Context::ManagerMaker managerVia(Via via, const std::string& unitDir) {
  if (via == Via::kTasks) return service::newTaskScheduler;
  return [unitDir](state::Context& c) { return service::newSystemdUser(c, unitDir, "zoe"); };
}
