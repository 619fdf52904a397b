// Paths as text: joining, lexical cleaning and their parts, by the rules of
// the system qv runs on ("/" on POSIX; "\\" and "/" on Windows).
#pragma once

#include <string>

namespace platform {

extern const char kPathSeparator;

// Joins two paths with one separator and cleans the result: doubled
// separators and "." and ".." elements are removed (and "/" becomes "\" on
// Windows).
std::string joinPath(const std::string& a, const std::string& b);

// Lexical clean of a path for the given separator (both "/" and "\" count as
// separators when sep is '\\').
std::string cleanPath(const std::string& path, char sep);

// The directory part of a path: what comes before its last separator; "."
// when it has none, and the root for a path just below it ("/x" gives "/").
std::string dirOf(const std::string& path);

// The last element of a path: what comes after its last separator.
std::string baseName(const std::string& path);

// True for a volume name alone, "D:" or "\\server\share", on Windows; never
// on POSIX. Such a path names no directory that could be made.
bool isVolume(const std::string& path);

}  // namespace platform
