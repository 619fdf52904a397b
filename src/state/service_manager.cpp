// The arguments of a background tunnel's run.
#include "state/service_manager.h"

namespace state {

std::vector<std::string> Background::args() const {
  std::vector<std::string> out = {"http", target};
  if (!name.empty()) out.insert(out.end(), {"--name", name});
  return out;
}

}  // namespace state
