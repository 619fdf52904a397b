// The lock a run of qv http holds on its tunnel name in the home, so that a
// second run on this machine for the same name stops before it starts frpc
// and touches none of the first run's files.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/file_lock.h"
#include "state/context.h"

namespace tunnel {

class NameLock {
 public:
  // Holds home/frpc-<name>.lock for `name`, letting go of a lock held for
  // another name. An error "another qv on this machine is already serving
  // <name> (pid N)" when another run holds it.
  base::Err hold(state::Context& ctx, const std::string& name);

 private:
  std::string name_;  // the name held; empty: none
  platform::FileLock lock_;
};

}  // namespace tunnel
