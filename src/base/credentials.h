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
// without them, and then with the user and password taken out of every
// "scheme://user:password@" left in it (hideURLCredentials): a URL cut
// short, or quoted in part, shows none of its credentials either.
std::string hideCredentials(std::string text, const std::initializer_list<std::string>& urls);

// The text with what stands between each "://" and the last '@' before the
// next blank, quote, '<', '>' or control character taken out:
// "for 'foo://u:p@host:1'" gives "for 'foo://host:1'". A text cut off
// after the '@' loses its credentials as well.
std::string hideURLCredentials(std::string text);

}  // namespace base
