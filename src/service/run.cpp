// The child processes of qv service.
#include "service/run.h"

#include "platform/process.h"

// Runs a child process through platform::runToEnd: run lets it inherit the output, runQuiet
// discards the output.
Err run(const std::string& program, const std::vector<std::string>& args) {
  return platform::runToEnd(program, args, platform::Output::Inherit);
}

Err runQuiet(const std::string& program, const std::vector<std::string>& args) {
  return platform::runToEnd(program, args, platform::Output::Discard);
}
