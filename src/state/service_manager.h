// The system's background-service manager as the run sees it: one
// interface, which the service layer implements over the Task Scheduler and
// systemd user units, and which tests replace.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace state {

// A background tunnel: `qv http <target> [--name <name>]` run at log-in
// with QV_HOME (and QV_FRPC, when set), its output appended to its log.
struct Background {
  std::string id;       // serviceID of the target and name
  std::string target;   // "host:port"
  std::string name;     // the reserved name, or empty
  std::string exe;      // this program, an absolute path
  std::string homeDir;  // QV_HOME for the run
  std::string frpc;     // QV_FRPC for the run, an absolute path; or empty
  std::string logDir;   // where <id>.log goes

  // The arguments of qv: http, the target and --name with the name.
  std::vector<std::string> args() const;
};

// A background tunnel as the manager lists it.
struct Installed {
  std::string id;
  bool running = false;
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Before install asks anything of the service: an error when the
  // manager's definition cannot carry the texts of `b` (its logDir is not
  // set yet) or the manager cannot be reached.
  virtual base::Err checkInstall(const Background& b) = 0;
  // Writes the definition (replacing one of that id) and starts the tunnel,
  // ending one that runs. Gives the report's first line.
  virtual base::Result<std::string> install(const Background& b) = 0;
  // The report's last lines after an install; empty when there are none.
  virtual std::string installNote() = 0;

  // An error, "no background tunnel <id>", when the manager knows for sure
  // that none of that id is installed; asked before status, logs and
  // uninstall run any tool.
  virtual base::Err requireInstalled(const std::string& id) = 0;

  // The manager's own listing of qv's background tunnels.
  virtual base::Err list() = 0;
  // qv's background tunnels, each with whether it runs, for qv doctor.
  virtual base::Result<std::vector<Installed>> installed() = 0;
  // The manager's own report on one background tunnel.
  virtual base::Err status(const std::string& id) = 0;
  // Shows the end of a log file and follows it until the user stops it
  // (or the tool ends).
  virtual base::Err follow(const std::string& logPath) = 0;
  // Stops the tunnel and removes its definition.
  virtual base::Err uninstall(const std::string& id) = 0;
};

}  // namespace state
