// The child processes of qv service.
#include "service/tools.h"

#include "platform/process.h"

namespace service {

base::Err run(const std::string& program, const std::vector<std::string>& args) {
  return platform::runToEnd(program, args, platform::Output::Inherit);
}

base::Err runQuiet(const std::string& program, const std::vector<std::string>& args) {
  return platform::runToEnd(program, args, platform::Output::Discard);
}

}  // namespace service
