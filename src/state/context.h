// The run context that cli::dispatch is given and hands to the command: the
// QV_* settings, the home directory (found and checked once), the network,
// processes and clock, the service manager, and where the command's output
// and messages go.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/result.h"
#include "state/io.h"
#include "state/service_manager.h"
#include "state/settings.h"
#include "state/system_io.h"

namespace state {

class Context {
 public:
  using Writer = std::function<void(std::string_view)>;
  using ManagerMaker = std::function<std::unique_ptr<ServiceManager>(Context&)>;

  // `out` and `err` receive what the command writes on standard output and
  // standard error, each text whole, from any of the run's threads; none
  // means the process's own. `services` makes the service manager on first
  // use; without it every call of the manager fails.
  Context(Settings settings, Network& network, Processes& processes, Clock& clock,
          Writer out = nullptr, Writer err = nullptr, ManagerMaker services = nullptr);
  // The same run over another network (one that bounds or watches the
  // run's own): its settings, processes, clock, writers and service manager.
  Context(Context& run, Network& network);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Settings& settings() const { return settings_; }
  Network& network() { return network_; }
  Processes& processes() { return processes_; }
  Clock& clock() { return clock_; }
  void writeOut(std::string_view text) const;
  void writeErr(std::string_view text) const;

  // "<local date and time> qv: " + message + "\n" on standard error, the
  // message's control characters escaped.
  void log(const std::string& message) const;
  template <typename... Args>
  void logf(std::string_view fmt, const Args&... args) const {
    log(base::format(fmt, {base::Arg(args)...}));
  }

  // The system's background-service manager, made on the first call.
  ServiceManager& services();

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
  Writer err_;
  ManagerMaker makeServices_;
  std::unique_ptr<ServiceManager> services_;
  Context* servicesOf_ = nullptr;  // the run whose manager this one uses
  std::optional<base::Result<std::string>> home_;
};

// A context over the real system: the settings from the environment, I/O
// through platform/, and the service manager that `services` makes.
struct SystemContext {
  explicit SystemContext(Context::ManagerMaker services = nullptr)
      : ctx(readSettings(), network, processes, clock, systemOut, systemErr, std::move(services)) {}
  SystemNetwork network;
  SystemProcesses processes;
  SystemClock clock;
  Context ctx;
};

}  // namespace state
