// The run context that cli::dispatch builds once and hands to the command:
// the QV_* settings, the home directory (found and checked once), the
// network, processes and clock, and where the command's output goes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "state/io.h"
#include "state/settings.h"
#include "state/system_io.h"

namespace state {

class Context {
 public:
  using Writer = std::function<void(std::string_view)>;

  // `out` receives what the command writes on standard output (the
  // tunnel's banner); none means platform::writeOut.
  Context(Settings settings, Network& network, Processes& processes, Clock& clock,
          Writer out = nullptr);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Settings& settings() const { return settings_; }
  Network& network() { return network_; }
  Processes& processes() { return processes_; }
  Clock& clock() { return clock_; }
  void writeOut(std::string_view text) const;

  // The home directory as findHome gives it for QV_HOME: looked for and
  // checked on the first call, which a command makes only when it needs
  // the home, and given again as it was after that.
  const base::Result<std::string>& home();

  // home(), made when it is missing (owner-only, on Windows with an access
  // list of its own that inherits nothing) and checked again once made.
  base::Result<std::string> makeHome();

  // home/logs, where background tunnels append their output. Creates nothing.
  base::Result<std::string> logDir();

 private:
  Settings settings_;
  Network& network_;
  Processes& processes_;
  Clock& clock_;
  Writer out_;
  std::optional<base::Result<std::string>> home_;
};

// A context over the real system: the settings from the environment and
// I/O through platform/.
struct SystemContext {
  SystemNetwork network;
  SystemProcesses processes;
  SystemClock clock;
  Context ctx{readSettings(), network, processes, clock};
};

}  // namespace state
