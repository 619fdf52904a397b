// The choice of the background-service manager.
#include "service/manager.h"

#include "platform/build_target.h"

namespace service {

namespace {

// Picks the manager from the build's kServiceManager constant; manager() calls this once and keeps
// the result.
std::unique_ptr<Manager> newManager() {
  switch (platform::kServiceManager) {
    case platform::ServiceManager::kTaskScheduler:
      return newTaskScheduler();
    case platform::ServiceManager::kSystemdUser:
      return newSystemdUser();
  }
  return newTaskScheduler();
}

}  // namespace

std::vector<std::string> Background::args() const {
  std::vector<std::string> out = {"http", target};
  if (!name.empty()) out.insert(out.end(), {"--name", name});
  return out;
}

// The local static is initialised once, even with several threads, so each caller shares one
// object and must not delete it.
Manager& manager() {
  static const std::unique_ptr<Manager> chosen = newManager();
  return *chosen;
}

}  // namespace service
