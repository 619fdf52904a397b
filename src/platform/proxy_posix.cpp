// Proxies on POSIX systems: the environment's variables, as libcurl reads them.
#include "platform/env.h"
#include "platform/proxy.h"
#include "platform/proxy_rules.h"

namespace platform {

std::optional<std::string> proxyFor(const std::string& url) {
  std::optional<ProxyTarget> target = proxyTarget(url);
  if (!target) return std::nullopt;
  std::string proxy = proxyFromEnvironment(getEnv, *target);
  if (proxy.empty()) return std::nullopt;
  return proxy;
}

}  // namespace platform
