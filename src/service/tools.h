// The child processes of qv service: the system's tools found on the
// search path, started through the run's processes and run to their end
// with the console as their output.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "state/io.h"

namespace service {

// Runs the program with its output on our console. No error when it exits
// with 0; otherwise "exit status N" or why it could not start.
base::Err run(state::Processes& ps, const std::string& program,
              const std::vector<std::string>& args);

// The same with its output and errors sent to the null device.
base::Err runQuiet(state::Processes& ps, const std::string& program,
                   const std::vector<std::string>& args);

// Runs a tool whose output says all, such as a listing or a log that it
// follows: its exit status is the tool's own affair. The error is only that
// it could not be started: "cannot run tail: <why>".
base::Err runShowing(state::Processes& ps, const std::string& program,
                     const std::vector<std::string>& args);

// Runs the program as run does and gives how it ended, or the error
// "cannot run <program>: <why>" when it could not be started.
base::Result<base::Err> runStarted(state::Processes& ps, const std::string& program,
                                   const std::vector<std::string>& args);

}  // namespace service
