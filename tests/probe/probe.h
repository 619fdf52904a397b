// qv_probe: a test-only program that runs one internal piece of qv (a
// request, a download, ...) so that the end-to-end tests can exercise it on
// both builds. Each area registers its sub-commands from its own file.
#pragma once

#include <string>
#include <vector>

using ProbeFn = int (*)(const std::vector<std::string>& args);

struct ProbeCommand {
  ProbeCommand(const char* name, ProbeFn fn);
};
