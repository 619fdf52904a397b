// The choice of the background-service manager.
#include "service/manager.h"

#include "platform/build_target.h"
#include "platform/env.h"
#include "service/unit.h"

namespace service {

std::unique_ptr<Manager> systemManager(state::Context& ctx) {
  switch (platform::kServiceManager) {
    case platform::ServiceManager::kTaskScheduler:
      return newTaskScheduler(ctx);
    case platform::ServiceManager::kSystemdUser:
      return newSystemdUser(ctx, unitDir(), platform::envOr("USER"));
  }
  return newTaskScheduler(ctx);
}

}  // namespace service
