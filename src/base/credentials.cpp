// Keeping the user and password of a URL out of messages.
#include "base/credentials.h"

namespace base {

std::string withoutCredentials(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t at = url.rfind('@');
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

std::string hideCredentials(std::string text, const std::initializer_list<std::string>& urls) {
  for (const std::string& url : urls) {
    std::string shown = withoutCredentials(url);
    if (url.empty() || shown == url) continue;
    for (size_t at = text.find(url); at != std::string::npos;
         at = text.find(url, at + shown.size()))
      text.replace(at, url.size(), shown);
  }
  return text;
}

}  // namespace base
