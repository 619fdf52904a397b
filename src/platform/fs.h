// Files and directories. Paths are UTF-8; modes are POSIX permission bits
// and are ignored where the system has none. Error messages name the
// operation and the path, as in "open /x/config.json: permission denied".
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

extern const char kPathSeparator;

base::Result<std::string> readFile(const std::string& path);

// Creates or truncates the file and writes the bytes; a new file gets `mode`.
base::Err writeFile(const std::string& path, const std::string& bytes, int mode);

// Replaces the file as a whole: writes a new temporary file in the same
// directory, then renames it over `path`. A reader sees the old file or the
// new one, never a torn one. The result always has exactly `mode`, whatever
// the umask and whatever was at `path` before; a symbolic link there is
// replaced, never followed.
base::Err replaceFile(const std::string& path, const std::string& bytes, int mode);

// Creates the directory and any missing parents with `mode`; an existing
// directory is fine.
base::Err makeDirs(const std::string& path, int mode);

// True when something (a file or a directory) exists at the path.
bool exists(const std::string& path);

// Permission bits of the path, or -1 when it cannot be read.
int fileMode(const std::string& path);

// Whether a directory can hold what only its user may change: the programs
// qv runs and the settings that say where credentials go.
enum class DirSafety {
  Safe,            // owned by this user and writable by no one else, or missing
  OtherOwner,      // owned by another user
  OthersCanWrite,  // its group or others may write in it
};

// The directory's safety. A path that cannot be looked at counts as safe:
// whatever uses it next reports the failure. Where the system has no owners
// and permission bits (Windows), every directory is safe.
DirSafety dirSafety(const std::string& path);

// Renames, replacing any file at `to`.
base::Err renameFile(const std::string& from, const std::string& to);

base::Err removeFile(const std::string& path);

// The path made absolute against the working directory and cleaned; an
// absolute path is only cleaned.
base::Result<std::string> absolutePath(const std::string& path);

// Joins two paths with one separator and cleans the result: doubled
// separators and "." and ".." elements are removed (and "/" becomes "\" on
// Windows).
std::string joinPath(const std::string& a, const std::string& b);

// Lexical clean of a path for the given separator (both "/" and "\" count as
// separators when sep is '\\').
std::string cleanPath(const std::string& path, char sep);

}  // namespace platform
