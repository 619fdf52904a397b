// qv_probe: a test-only program that runs one internal piece of qv (a
// request, a download, ...) so that the end-to-end tests can exercise it on
// both builds. Each area registers its sub-commands from its own file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "platform/console.h"
#include "ui/messages.h"

using ProbeFn = int (*)(const std::vector<std::string>& args);

struct ProbeCommand {
  ProbeCommand(const char* name, ProbeFn fn);
};

// The value, or the failure reported as qv reports a failed command.
template <typename T>
T valueOrDie(base::Result<T> result) {
  if (!result.ok()) {
    platform::writeErr(ui::dieText(base::format("%v", {result.error()})));
    ui::exitNow(1);
  }
  return std::move(*result);
}
