// The rules behind the safety judgement of fs.h, as pure functions: the
// owner and permission bits rule of POSIX systems and the access-list rule
// of Windows. Each system's fs file applies its own; both are built and
// tested everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace platform {

// One directory on the way from the home up to the root, judged from its
// owner and permission bits for the user `me` (POSIX). The home itself must
// be the user's own and writable by no one else. A directory above it may
// also be root's, and writable by others when its sticky bit keeps them
// from renaming what is not theirs (as /tmp).
Safety judgeDir(unsigned owner, unsigned mode, unsigned me, bool above);

// A symbolic link on the way to the home, judged from its owner and the
// mode of the directory that holds it (POSIX): it must be the user's or
// root's, and one in a directory that others may write in must be the
// user's and the directory sticky. judgeDir has judged that directory.
Safety judgeLink(unsigned owner, unsigned dirMode, unsigned me);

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

// A folder above the home, or above a program qv installs to run, judged
// from its owner and access list (Windows): whoever may delete or rename it
// or what is in it, or change its access list, could swap what lies below.
// Its owner must be the user, SYSTEM, the Administrators group or the
// system's installer (TrustedInstaller, which owns C:\); no one else may
// hold delete, delete child, change of access list or owner, or generic
// write or all on it. Entries that only what is made inside inherits do not
// count (C:\ passes its "Authenticated Users: Modify" on that way). Gives
// Safe, OtherOwner or OthersInAccess.
Safety judgeFolderAbove(const AccessList& acl, const std::string& user);

// True when the folder's access list lets anyone but the user, SYSTEM and
// the Administrators group delete or rename what is in it (delete child,
// full control): a junction there could be swapped.
bool othersCanSwapEntries(const AccessList& acl, const std::string& user);

}  // namespace platform
