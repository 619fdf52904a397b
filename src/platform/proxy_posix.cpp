// Proxies on POSIX systems come from the environment (tunnel/frpc_proxy).
#include "platform/proxy.h"

namespace platform {

std::optional<WinHTTPProxy> winHTTPProxy(const std::string&) { return std::nullopt; }

}  // namespace platform
