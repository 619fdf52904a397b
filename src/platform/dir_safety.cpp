// Judging a directory on the way to the home: may anyone but the user
// change it?
#include "platform/dir_safety.h"

namespace platform {

Safety judgeDir(unsigned owner, unsigned mode, unsigned me, bool above) {
  const unsigned kOthersWrite = 0022, kSticky = 01000;
  if (owner != me && !(above && owner == 0)) return Safety::kOtherOwner;
  if ((mode & kOthersWrite) && !(above && (mode & kSticky))) return Safety::kOthersCanWrite;
  return Safety::kSafe;
}

Safety judgeLink(unsigned owner, unsigned dirMode, unsigned me) {
  const unsigned kOthersWrite = 0022, kSticky = 01000;
  if (owner != me && owner != 0) return Safety::kLinkOtherOwner;
  // Where others may write, the sticky bit keeps them from removing or
  // renaming what is not theirs; the link is taken there only when it is
  // the user's own.
  if ((dirMode & kOthersWrite) && !((dirMode & kSticky) && owner == me))
    return Safety::kLinkInOpenDir;
  return Safety::kSafe;
}

namespace {

// Those who may change the folder: the user, SYSTEM, the Administrators
// group, and CREATOR OWNER (the user, in what the user makes inside).
bool trustedSid(const std::string& sid, const std::string& user) {
  return sid == user || sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == "S-1-3-0";
}

}  // namespace

Safety judgeFolderAbove(const AccessList& acl, const std::string& user) {
  // Deleting it or what is in it, changing its access list or owner, and
  // the generic rights that include them.
  const std::uint32_t kMove =
      0x0040 | 0x00010000 | 0x00040000 | 0x00080000 | 0x10000000 | 0x40000000;
  const std::uint8_t kInheritOnly = 0x08;
  const std::string kTrustedInstaller =
      "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  if (!acl.hasList) return Safety::kOthersInAccess;
  if (!trustedSid(acl.owner, user) && acl.owner != kTrustedInstaller) return Safety::kOtherOwner;
  for (const AccessEntry& e : acl.entries)
    if (e.allow && !(e.flags & kInheritOnly) && !trustedSid(e.sid, user) &&
        e.sid != kTrustedInstaller && (e.mask & kMove))
      return Safety::kOthersInAccess;
  return Safety::kSafe;
}

bool othersCanSwapEntries(const AccessList& acl, const std::string& user) {
  // Deleting children, and the generic right that includes it.
  const std::uint32_t kSwap = 0x0040 | 0x10000000;
  if (!acl.hasList || !trustedSid(acl.owner, user)) return true;
  for (const AccessEntry& e : acl.entries)
    if (e.allow && !trustedSid(e.sid, user) && (e.mask & kSwap)) return true;
  return false;
}

bool othersCanChange(const AccessList& acl, const std::string& user) {
  // Writing or appending data (adding files and folders), deleting children,
  // deleting or renaming it, changing its access list or owner, and the
  // generic rights that include them.
  const std::uint32_t kChange =
      0x0002 | 0x0004 | 0x0040 | 0x00010000 | 0x00040000 | 0x00080000 | 0x10000000 | 0x40000000;
  if (!acl.hasList || !trustedSid(acl.owner, user)) return true;
  for (const AccessEntry& e : acl.entries)
    if (e.allow && !trustedSid(e.sid, user) && (e.mask & kChange)) return true;
  return false;
}

}  // namespace platform
