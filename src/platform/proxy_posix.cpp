// Proxies on POSIX systems come from the environment (tunnel/frpc_proxy).
#include "platform/proxy.h"

namespace platform {

std::optional<WinHttpProxy> winHttpProxy(const std::string&) { return std::nullopt; }

}  // namespace platform
