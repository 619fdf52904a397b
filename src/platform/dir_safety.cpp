// Judging a directory on the way to the home: may anyone but the user
// change it?
#include "platform/fs.h"

namespace platform {

DirSafety judgeDir(unsigned owner, unsigned mode, unsigned me, bool above) {
  const unsigned kOthersWrite = 0022, kSticky = 01000;
  if (owner != me && !(above && owner == 0)) return DirSafety::OtherOwner;
  if ((mode & kOthersWrite) && !(above && (mode & kSticky))) return DirSafety::OthersCanWrite;
  return DirSafety::Safe;
}

bool othersCanChange(const AccessList& acl, const std::string& user) {
  // Those who may change the folder: the user, SYSTEM, the Administrators
  // group, and CREATOR OWNER (the user, in what the user makes inside).
  auto trusted = [&](const std::string& sid) {
    return sid == user || sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == "S-1-3-0";
  };
  // Writing or appending data (adding files and folders), deleting children,
  // deleting or renaming it, changing its access list or owner, and the
  // generic rights that include them.
  const std::uint32_t kChange =
      0x0002 | 0x0004 | 0x0040 | 0x00010000 | 0x00040000 | 0x00080000 | 0x10000000 | 0x40000000;
  if (!acl.hasList || !trusted(acl.owner)) return true;
  for (const AccessEntry& e : acl.entries)
    if (e.allow && !trusted(e.sid) && (e.mask & kChange)) return true;
  return false;
}

}  // namespace platform
