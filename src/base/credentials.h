// Keeping the user and password of a URL (a proxy's) out of what qv shows.
#pragma once

#include <initializer_list>
#include <string>

namespace base {

// The URL without what stands before its last '@' after the scheme (user
// and password): "socks5h://u:p@host:1080" gives "socks5h://host:1080". A
// password holding '/' or '@' shows no part of itself.
std::string withoutCredentials(const std::string& url);

// The text with each of `urls` that holds credentials replaced by the URL
// without them.
std::string hideCredentials(std::string text, const std::initializer_list<std::string>& urls);

}  // namespace base
