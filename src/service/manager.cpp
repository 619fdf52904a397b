// The choice of the background-service manager.
#include "service/manager.h"

#include "platform/build_target.h"

namespace service {

std::unique_ptr<Manager> systemManager(state::Context& ctx) {
  switch (platform::kServiceManager) {
    case platform::ServiceManager::kTaskScheduler:
      return newTaskScheduler(ctx);
    case platform::ServiceManager::kSystemdUser:
      return newSystemdUser(ctx);
  }
  return newTaskScheduler(ctx);
}

}  // namespace service
