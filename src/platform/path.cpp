// Lexical path cleaning and joining, shared by both systems.
#include <vector>

#include "platform/path.h"

namespace platform {

namespace {

bool isSep(char c, char sep) { return c == sep || (sep == '\\' && c == '/'); }

// The part of a Windows path before its root: "D:" or "\\server\share".
size_t volumeLength(const std::string& path, char sep) {
  // With "/" there are no volumes, so on POSIX "D:" is an ordinary name.
  if (sep != '\\') return 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return 2;
  if (path.size() >= 2 && isSep(path[0], sep) && isSep(path[1], sep)) {
    // \\server\share
    size_t i = 2;
    while (i < path.size() && !isSep(path[i], sep)) ++i;
    // An empty server name or a missing share means no volume; the path is then cleaned as one
    // rooted at a plain separator.
    if (i == 2 || i >= path.size()) return 0;
    ++i;
    while (i < path.size() && !isSep(path[i], sep)) ++i;
    return i;
  }
  return 0;
}

}  // namespace

std::string cleanPath(const std::string& path, char sep) {
  // The volume is set aside first so that ".." can't remove it: "\\srv\share\a\..\b" keeps
  // "\\srv\share" and becomes "\\srv\share\b".
  size_t vol = volumeLength(path, sep);
  std::string volume = path.substr(0, vol);
  for (char& c : volume)
    if (isSep(c, sep)) c = sep;
  std::string rest = path.substr(vol);
  if (rest.empty()) return vol ? volume : ".";
  bool rooted = isSep(rest[0], sep);

  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j], sep)) ++j;
    std::string elem = rest.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // ".." cancels the name before it. With none left it is dropped at a root but kept in a
      // relative path: "a/../../x" gives "../x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }

  std::string out = volume;
  // The separator is added only if the input had it, so "D:x" does not turn into "D:\x".
  if (rooted) out += sep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

namespace {

// Where the last separator of the path is, or npos.
size_t lastSep(const std::string& path) {
  return path.find_last_of(kPathSeparator == '\\' ? "\\/" : "/");
}

}  // namespace

std::string dirOf(const std::string& path) {
  size_t sep = lastSep(path);
  if (sep == std::string::npos) return ".";
  // A separator at index 0 is the root itself and is kept; otherwise the result would be empty.
  return path.substr(0, sep == 0 ? 1 : sep);
}

// Without a separator, npos + 1 wraps to 0 and the whole path is returned.
std::string baseName(const std::string& path) { return path.substr(lastSep(path) + 1); }

bool isVolume(const std::string& path) {
  // The volume length is 0 on POSIX, so without the check for an empty path "" would count as a
  // volume.
  return !path.empty() && volumeLength(path, kPathSeparator) == path.size();
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b, kPathSeparator);
  if (b.empty()) return cleanPath(a, kPathSeparator);
  // A leading separator in b does not make it replace a: "a" and "/b" give "a/b" on POSIX.
  return cleanPath(a + kPathSeparator + b, kPathSeparator);
}

}  // namespace platform
