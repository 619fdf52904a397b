// The proxy the system's settings name for a URL: the environment's proxy
// variables on POSIX systems (as libcurl reads them), the user's Internet
// settings or WinHTTP's own on Windows. The rules that pick one from the
// settings are in proxy_rules.h.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The proxy to use for `url`, as the settings name it (a URL, or on POSIX
// systems whatever the variable holds, such as "host:port"); nothing for a
// direct connection.
std::optional<std::string> proxyFor(const std::string& url);

// Where a user changes the proxy for `url`: the environment variable that
// names it ("https_proxy") or, when none does, the variables to set on POSIX
// systems; the Internet settings on Windows.
std::string proxySetting(const std::string& url);

// Where a user lets a host be reached without the proxy: "no_proxy" on
// POSIX systems, the Internet settings' exceptions on Windows.
std::string proxyBypassSetting();

}  // namespace platform
