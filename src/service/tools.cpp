// The child processes of qv service.
#include "service/tools.h"

namespace service {

namespace {

// Any failure as one error, in run's words.
base::Err either(const base::Result<platform::ExitResult>& ran) {
  // Two failures meet here: the program never started, or it ran and ended badly. The second is in
  // the value, not in the error, so both have to be looked at.
  if (!ran.ok()) return ran.err();
  return *ran;
}

}  // namespace

base::Err run(state::Processes& ps, const std::string& program,
              const std::vector<std::string>& args) {
  return either(ps.run(program, args, platform::Output::kInherit));
}

base::Err runQuiet(state::Processes& ps, const std::string& program,
                   const std::vector<std::string>& args) {
  return either(ps.run(program, args, platform::Output::kDiscard));
}

base::Result<base::Err> runStarted(state::Processes& ps, const std::string& program,
                                   const std::vector<std::string>& args) {
  base::Result<platform::ExitResult> ran = ps.run(program, args, platform::Output::kInherit);
  if (!ran.ok()) return base::Error{"cannot run " + program + ": " + ran.error().msg};
  return *ran;
}

base::Err runShowing(state::Processes& ps, const std::string& program,
                     const std::vector<std::string>& args) {
  base::Result<base::Err> ran = runStarted(ps, program, args);
  if (!ran.ok()) return ran.err();
  return std::nullopt;
}

}  // namespace service
