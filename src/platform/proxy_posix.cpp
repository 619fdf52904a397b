// Proxies on POSIX systems: the environment's variables, as libcurl reads them.
#include <vector>

#include "platform/env.h"
#include "platform/proxy.h"
#include "platform/proxy_rules.h"

namespace platform {

std::optional<std::string> proxyFor(const std::string& url) {
  std::optional<ProxyTarget> target = proxyTarget(url);
  if (!target) return std::nullopt;
  std::string proxy = proxyFromEnvironment(getEnv, *target);
  // An empty string means either that no_proxy names the host or that no variable is set.
  if (proxy.empty()) return std::nullopt;
  return proxy;
}

std::string proxySetting(const std::string& url) {
  std::optional<ProxyTarget> target = proxyTarget(url);
  if (target) {
    // In the order proxyFromEnvironment reads them.
    std::vector<const char*> names;
    if (target->scheme == "https") names = {"https_proxy", "HTTPS_PROXY"};
    if (target->scheme == "http") names = {"http_proxy"};
    // A scheme other than http or https has only these two to try.
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    for (const char* name : names) {
      std::optional<std::string> v = getEnv(name);
      // An empty variable counts as unset, as in firstSet: with https_proxy empty and
      // ALL_PROXY=p:1, an https URL gives "ALL_PROXY". no_proxy isn't consulted, so a bypassed
      // host still gets a name.
      if (v && !v->empty()) return name;
    }
  }
  return "the https_proxy, all_proxy and no_proxy variables";
}

std::string proxyBypassSetting() { return "no_proxy"; }

}  // namespace platform
