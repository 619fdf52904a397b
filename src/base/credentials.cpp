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

namespace {

// Where a URL written in running text ends.
bool endsURL(char c) {
  // Unsigned, because a plain char may be negative: the bytes of UTF-8 text would then pass `u <=
  // 0x20` and end the URL early.
  auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f || c == '\'' || c == '"' || c == '`' || c == '<' || c == '>';
}

}  // namespace

std::string hideURLCredentials(std::string text) {
  for (size_t from = text.find("://"); from != std::string::npos;
       from = text.find("://", from + 3)) {
    size_t start = from + 3;
    size_t end = start;
    while (end < text.size() && !endsURL(text[end])) ++end;
    size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
  }
  return text;
}

std::string hideCredentials(std::string text, const std::initializer_list<std::string>& urls) {
  for (const std::string& url : urls) {
    std::string shown = withoutCredentials(url);
    if (url.empty() || shown == url) continue;
    for (size_t at = text.find(url); at != std::string::npos;
         at = text.find(url, at + shown.size()))
      text.replace(at, url.size(), shown);
  }
  // This pass comes last because it stops at a blank or quote, which a password may hold, and
  // needs a "://"; the exact replacement above handles both cases.
  return hideURLCredentials(text);
}

}  // namespace base
