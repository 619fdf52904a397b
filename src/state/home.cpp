// Finding the home directory.
#include "state/home.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "ui/messages.h"

namespace state {

std::string home() {
  std::string dir = platform::envOr("QV_HOME");
  if (!dir.empty()) return dir;
  base::Result<std::string> user = platform::userHome();
  if (!user.ok()) ui::die("cannot find your home directory: %v", user.error());
  return platform::joinPath(*user, ".quorvelane");
}

std::string logDir() { return platform::joinPath(home(), "logs"); }

}  // namespace state
