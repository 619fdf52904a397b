// Holding the tunnel name for this run.
#include "tunnel/name_lock.h"

#include "base/format.h"
#include "platform/path.h"
#include "tunnel/frpc_config.h"

namespace tunnel {

base::Err NameLock::hold(state::Context& ctx, const std::string& name) {
  if (lock_.held() && name == name_) return std::nullopt;
  // The name comes from the service: it names no file before it is checked.
  if (base::Err err = checkTunnelName(name); err.failed()) return err;
  base::Result<std::string> home = ctx.makeHome();
  if (!home.ok()) return home.error();
  name_.clear();
  std::string path = platform::joinPath(*home, "frpc-" + name + ".lock");
  if (base::Err err = lock_.tryLock(path); err.failed()) return err;
  if (!lock_.held())
    return base::fail(base::format("another qv on this machine is already serving %s (pid %d)",
                                   {name, static_cast<unsigned long long>(lock_.holder())}));
  name_ = name;
  return std::nullopt;
}

}  // namespace tunnel
