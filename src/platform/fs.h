// Files and directories. Paths are UTF-8; modes are POSIX permission bits
// and are ignored where the system has none. Error messages name the
// operation and the path, as in "open /x/config.json: permission denied".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/path.h"

namespace platform {

base::Result<std::string> readFile(const std::string& path);

// Creates or truncates the file and writes the bytes; a new file gets `mode`.
base::Err writeFile(const std::string& path, const std::string& bytes, int mode);

// Replaces the file as a whole: writes a new temporary file in the same
// directory, then renames it over `path`. A reader sees the old file or the
// new one, never a torn one. The result always has exactly `mode`, whatever
// the umask and whatever was at `path` before; a symbolic link there is
// replaced, never followed. On Windows a mode that gives nothing to group
// and others (0600) gives the file an access list of its own that inherits
// nothing: full control for the user, SYSTEM and the Administrators group.
base::Err replaceFile(const std::string& path, const std::string& bytes, int mode);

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

// Whether a directory can hold what only its user may change: the programs
// qv runs and the settings that say where credentials go.
enum class DirSafety {
  Safe,            // no one but the user (and the system) can change it
  OtherOwner,      // owned by another user
  OthersCanWrite,  // its group or others may write in it (POSIX mode bits)
  OthersInAccess,  // its access list lets others write, create or delete in it (Windows)
  LinkOtherOwner,  // a link on the way belongs to another user (not root)
  LinkInOpenDir,   // a link on the way sits where others may swap it
};

// One directory on the way from the home up to the root, judged from its
// owner and permission bits for the user `me` (POSIX). The home itself must
// be the user's own and writable by no one else. A directory above it may
// also be root's, and writable by others when its sticky bit keeps them
// from renaming what is not theirs (as /tmp).
DirSafety judgeDir(unsigned owner, unsigned mode, unsigned me, bool above);

// A symbolic link on the way to the home, judged from its owner and the
// mode of the directory that holds it (POSIX): it must be the user's or
// root's, and one in a directory that others may write in must be the
// user's and the directory sticky. judgeDir has judged that directory.
DirSafety judgeLink(unsigned owner, unsigned dirMode, unsigned me);

// A Windows access list in plain terms, for othersCanChange: the owner and
// each entry's kind, trustee (as an SID text, "S-1-5-18"), rights and
// inheritance flags.
struct AccessEntry {
  bool allow = true;  // an allow entry; deny entries take rights away
  std::string sid;
  std::uint32_t mask = 0;
  std::uint8_t flags = 0;  // ACE flags: inherit-only, object and container inherit
};
struct AccessList {
  std::string owner;    // SID text
  bool hasList = true;  // false for a NULL DACL, which lets everyone do anything
  std::vector<AccessEntry> entries;
};

// True when the folder's access list lets anyone but the user (SID text
// `user`), SYSTEM and the Administrators group write in it, create or delete
// entries, rename or delete it, or change its access list or owner; also
// through entries that only what is made inside inherits (frpc.exe and
// config.json would carry them). CREATOR OWNER counts as the user. Deny
// entries are not weighed: a folder that needs one to be safe is refused.
bool othersCanChange(const AccessList& acl, const std::string& user);

// True when the folder's access list lets anyone but the user, SYSTEM and
// the Administrators group delete or rename what is in it (delete child,
// full control): a junction there could be swapped.
bool othersCanSwapEntries(const AccessList& acl, const std::string& user);

// The path resolved, and the first place on the way to it that others
// could change, and why. On POSIX each part of the path as given is looked
// at (lstat) in turn: each directory it passes through is judged with
// judgeDir, each link with judgeLink before it is followed; the directories
// of the result are judged too. A home that does not exist yet is judged
// by the directories above it that do, and resolved as far as it exists.
// On Windows each part of the path that exists is looked at: a junction or
// a link must belong to the user, SYSTEM or the Administrators group, in a
// folder that others cannot change; and the home's own access list is
// judged (see othersCanChange). A path that cannot be looked at counts as
// safe, as it is: whatever uses it next reports the failure.
struct UnsafeDir {
  DirSafety why = DirSafety::Safe;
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
// nor replace through the folders it is in.
enum class FileSafety {
  Safe,
  Missing,         // nothing there, or it cannot be looked at
  NotRegular,      // a directory, a device, ...
  OtherOwner,      // the file or a folder above it belongs to another user
  OthersCanWrite,  // its group or others may write the file or in a folder above it
  OthersInAccess,  // the access list of the file or its folder lets others change it
};

struct ProgramFile {
  FileSafety why = FileSafety::Safe;
  std::string path;   // the file, resolved (links and ".." on POSIX) and absolute
  std::string where;  // what is not safe: the file or a folder above it
};

// Judges the program file at `path`. On POSIX the path is resolved and the
// file must belong to the user or root and be writable by neither its group
// nor others; each directory above it is judged with judgeDir as one above
// the home. On Windows the access lists of the file and of its folder are
// judged with othersCanChange.
ProgramFile judgeProgramFile(const std::string& path);

}  // namespace platform
