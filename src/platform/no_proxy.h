// libcurl's no_proxy list, as it decides which hosts a proxy does not serve.
#pragma once

#include <string>

namespace platform {

// Whether libcurl's no_proxy list names `host`: "*" alone names every host;
// otherwise entries separated by commas or blanks name a host and the
// hosts under it (a leading dot aside), or for an IP address the address
// or a block of them (10.0.0.0/8). Ports play no part.
bool noProxyNames(const std::string& noProxy, const std::string& host);

}  // namespace platform
