// Files and directories. Paths are UTF-8; modes are POSIX permission bits
// and are ignored where the system has none. Error messages name the
// operation and the path, as in "open /x/config.json: permission denied".
#pragma once

#include <string>

#include "base/result.h"
#include "platform/path.h"

namespace platform {

base::Result<std::string> readFile(const std::string& path);

// Creates or truncates the file and writes the bytes; a new file gets `mode`.
base::Err writeFile(const std::string& path, const std::string& bytes, int mode);

// Whether replaceFile waits for the new bytes to reach the disk before the
// rename: kSynced for a file that must outlive a crash; kUnsynced for one
// written again before each use, where that wait (up to tens of
// milliseconds on a busy disk) would only delay its reader.
enum class Sync { kSynced, kUnsynced };

// Replaces the file as a whole: writes a new temporary file in the same
// directory, then renames it over `path`. A reader sees the old file or the
// new one, never a torn one. The result always has exactly `mode`, whatever
// the umask and whatever was at `path` before; a symbolic link there is
// replaced, never followed. On Windows a mode that gives nothing to group
// and others (0600) gives the file an access list of its own that inherits
// nothing: full control for the user, SYSTEM and the Administrators group.
base::Err replaceFile(const std::string& path, const std::string& bytes, int mode,
                      Sync sync = Sync::kSynced);

// Creates the directory and any missing parents with `mode`; an existing
// directory is fine.
base::Err makeDirs(const std::string& path, int mode);

// makeDirs for a directory that only its user may use: 0700 on POSIX; on
// Windows the directory, and each missing parent made with it, gets an
// access list of its own that inherits nothing (full control for the user,
// SYSTEM and the Administrators group), which what is made inside inherits.
base::Err makePrivateDir(const std::string& path);

// True when the path is a directory, or a link to one.
bool isDir(const std::string& path);

// Who may use a directory makeDir creates.
enum class DirAccess {
  kInherited,  // what `mode` allows (POSIX); what its parent passes on (Windows)
  kPrivate,    // only the user: an access list of its own on Windows
};

// Creates one directory in a parent that exists; one already there is fine.
// Each system's part of makeDirs and makePrivateDir, which walk the parents.
base::Err makeDir(const std::string& path, int mode, DirAccess access);

// True when the path itself is a symbolic link (on Windows a link or
// junction), whatever it leads to.
bool isLink(const std::string& path);

// True when something (a file or a directory) exists at the path.
bool exists(const std::string& path);

// Permission bits of the path, or -1 when it cannot be read.
int fileMode(const std::string& path);

// Whether a directory or a file can hold, or be, what only its user may
// change: the programs qv runs and the settings that say where credentials
// go. Each system judges by its own means (owners and permission bits on
// POSIX systems, owners and access lists on Windows; the rules are in
// dir_safety.h).
enum class Safety {
  kSafe,            // no one but the user (and the system) can change it
  kMissing,         // a file: nothing there, or it cannot be looked at
  kNotRegular,      // a file: a directory, a device, ...
  kOtherOwner,      // it, or a folder above it, is owned by another user
  kOthersCanWrite,  // its group or others may write it or in it (permission bits)
  kOthersInAccess,  // its access list lets others write, create or delete in it
  kLinkOtherOwner,  // a link on the way belongs to another user (not root)
  kLinkInOpenDir,   // a link on the way sits where others may swap it
};

// The path resolved, and the first place on the way to it that others
// could change, and why. On POSIX each part of the path as given is looked
// at (lstat) in turn: each directory it passes through is judged with
// judgeDir, each link with judgeLink before it is followed; the directories
// of the result are judged too. A home that does not exist yet is judged
// by the directories above it that do, and resolved as far as it exists.
// On Windows each part of the path that exists is looked at: a junction or
// a link must belong to the user, SYSTEM or the Administrators group, in a
// folder that others cannot change; each folder that exists above the home,
// up to the root of its volume, on the path as given and on the one its
// links lead to, is judged with judgeFolderAbove; and the home's own access
// list is judged (othersCanChange). The verdict is one of Safe, OtherOwner,
// OthersCanWrite, OthersInAccess, LinkOtherOwner and LinkInOpenDir. A path that cannot be looked at
// counts as safe, as it is: whatever uses it next reports the failure.
struct UnsafeDir {
  Safety why = Safety::kSafe;
  std::string dir;       // the directory (or link) judged unsafe
  bool above = false;    // a directory above the home, not the home itself
  std::string resolved;  // when safe, the path to use: where the links on the way lead
                         // (absolute), or the path as given when there are none
};
UnsafeDir unsafeDirOnPath(const std::string& path);

// Renames, replacing any file at `to`.
base::Err renameFile(const std::string& from, const std::string& to);

base::Err removeFile(const std::string& path);

// The path made absolute against the working directory and cleaned; an
// absolute path is only cleaned.
base::Result<std::string> absolutePath(const std::string& path);

// Whether a file can be set to run later on the user's behalf (at each
// log-on): a program that no one but the user and the system can change,
// nor replace through the folders it is in. The verdict is one of Safe,
// Missing, NotRegular, OtherOwner, OthersCanWrite and OthersInAccess.
struct ProgramFile {
  Safety why = Safety::kSafe;
  std::string path;   // the file, resolved (links and ".." on POSIX) and absolute
  std::string where;  // what is not safe: the file or a folder above it
};

// Judges the program file at `path`. On POSIX the path is resolved and the
// file must belong to the user or root and be writable by neither its group
// nor others; each directory above it is judged with judgeDir as one above
// the home. On Windows the access lists of the file and of its folder are
// judged with othersCanChange, and each folder above that with
// judgeFolderAbove, as those above the home.
ProgramFile judgeProgramFile(const std::string& path);

}  // namespace platform
