/*
 * Checks who besides the user could alter or redirect the home, a link or a folder on the way to
 * it, using tables of invented owners, modes and access lists; no directory is made or read here.
 * The first two tests work on numeric ids and permission bits, the later ones on Windows security
 * identifiers and access entries. Each row goes to a judging function as plain values, and the
 * result is compared with the one the row expects. The access-list tests build on a base list that
 * gives others no way to change anything, so a bad verdict comes from what the row itself adds or
 * replaces.
 */
#include <gtest/gtest.h>

#include "platform/dir_safety.h"

namespace platform {

// Each row is judged twice: as the home itself, which the user must own, and as a directory above
// it, which root may own too. The owner is decided before the write bits, so root with 0777 is
// kOtherOwner as a home but kOthersCanWrite above one.
TEST(JudgeDir, HomeAndTheDirectoriesAboveIt) {
  const unsigned me = 1000, other = 1001, root = 0;
  struct Case {
    unsigned owner, mode;
    Safety home, above;
  };
  // The bits that matter are 0020 and 0002: 0770 has the first, 0702 the second, 0755 neither. The
  // sticky bit 01000 excuses them only above the home: it keeps others from renaming or deleting
  // entries they do not own, but still lets them create new ones. 02775 has 02000 instead, so its
  // 0020 counts.
  const Case cases[] = {
      {me, 0700, Safety::kSafe, Safety::kSafe},
      {me, 0755, Safety::kSafe, Safety::kSafe},
      {me, 0770, Safety::kOthersCanWrite, Safety::kOthersCanWrite},
      {me, 0555, Safety::kSafe, Safety::kSafe},  // read and search only
      {me, 0702, Safety::kOthersCanWrite, Safety::kOthersCanWrite},
      {me, 01777, Safety::kOthersCanWrite, Safety::kSafe},            // sticky: fine above
      {me, 02775, Safety::kOthersCanWrite, Safety::kOthersCanWrite},  // setgid is no sticky
      {root, 0755, Safety::kOtherOwner, Safety::kSafe},
      {root, 01777, Safety::kOtherOwner, Safety::kSafe},  // /tmp
      {root, 0777, Safety::kOtherOwner, Safety::kOthersCanWrite},
      {other, 0700, Safety::kOtherOwner, Safety::kOtherOwner},
      {other, 01777, Safety::kOtherOwner, Safety::kOtherOwner},
  };
  for (const Case& c : cases) {
    // The owner is written before std::oct takes effect, so a failure shows it in decimal and the
    // mode in octal.
    EXPECT_EQ(judgeDir(c.owner, c.mode, me, false), c.home) << c.owner << " " << std::oct << c.mode;
    EXPECT_EQ(judgeDir(c.owner, c.mode, me, true), c.above) << c.owner << " " << std::oct << c.mode;
  }
  // Root's own home.
  EXPECT_EQ(judgeDir(root, 0700, root, false), Safety::kSafe);
}

// The link's owner is judged first: another user's link in a 01777 directory is kLinkOtherOwner,
// not kLinkInOpenDir.
TEST(JudgeLink, OwnerAndTheDirectoryThatHoldsIt) {
  const unsigned me = 1000, other = 1001, root = 0;
  struct Case {
    unsigned owner, dirMode;
    Safety want;
  };
  // Once 0020 or 0002 is set, a link passes only if the directory is sticky and the link is the
  // user's own: 01777 passes for 1000 but not for root, and 0775 fails even for 1000.
  const Case cases[] = {
      {me, 0755, Safety::kSafe},
      {root, 0755, Safety::kSafe},
      {other, 0755, Safety::kLinkOtherOwner},
      {other, 01777, Safety::kLinkOtherOwner},
      {me, 01777, Safety::kSafe},             // the user's own, in /tmp
      {root, 01777, Safety::kLinkInOpenDir},  // only the user's own there
      {me, 0777, Safety::kLinkInOpenDir},     // anyone may rename over it
      {me, 0775, Safety::kLinkInOpenDir},
      {root, 0757, Safety::kLinkInOpenDir},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judgeLink(c.owner, c.dirMode, me), c.want) << c.owner << " " << std::oct << c.dirMode;
}

}  // namespace platform

namespace platform {

TEST(OthersCanChange, AccessLists) {
  const std::string me = "S-1-5-21-1-2-3-1001", other = "S-1-5-21-1-2-3-1002";
  const std::string users = "S-1-5-11", everyone = "S-1-1-0", system = "S-1-5-18",
                    admins = "S-1-5-32-544", creatorOwner = "S-1-3-0";
  // modify has 0x0002, 0x0004 and 0x00010000 but lacks 0x0040, 0x00040000 and 0x00080000; full has
  // all six and readExecute none. The rows below try these bits one at a time.
  const std::uint32_t full = 0x1F01FF, modify = 0x1301BF, readExecute = 0x1200A9;
  // oici hands an entry down to files and folders made inside; inheritOnly keeps it from applying
  // to the folder itself.
  const std::uint8_t oici = 0x03, inheritOnly = 0x08;
  // What qv gives a home it makes.
  const std::vector<AccessEntry> own = {
      {true, me, full, oici}, {true, system, full, oici}, {true, admins, full, oici}};
  struct Case {
    const char* what;
    AccessList acl;
    bool others;
  };
  auto with = [&](std::vector<AccessEntry> more) {
    std::vector<AccessEntry> all = own;
    all.insert(all.end(), more.begin(), more.end());
    return AccessList{me, true, all};
  };
  // An inherit-only entry for users still counts against a home, because it governs what is made
  // inside. CREATOR OWNER does not, as it stands for whoever makes the item. A missing list grants
  // everyone full access while an empty one grants nothing, so those two rows expect opposite
  // results.
  const Case cases[] = {
      {"the user, SYSTEM and Administrators", with({}), false},
      {"owned by Administrators", AccessList{admins, true, own}, false},
      {"others may read and run", with({{true, users, readExecute, oici}}), false},
      {"CREATOR OWNER, inherited only", with({{true, creatorOwner, full, oici | inheritOnly}}),
       false},
      {"a deny entry for everyone", with({{false, everyone, full, 0}}), false},
      {"Authenticated Users: Modify (C:\\ inherited)", with({{true, users, modify, oici}}), true},
      {"... on what is made inside only", with({{true, users, modify, oici | inheritOnly}}), true},
      {"users may add folders", with({{true, users, 0x0004, 0}}), true},
      {"users may add files", with({{true, users, 0x0002, 0}}), true},
      {"users may delete children", with({{true, users, 0x0040, 0}}), true},
      {"another user may delete it", with({{true, other, 0x00010000, 0}}), true},
      {"another user may change its access list", with({{true, other, 0x00040000, 0}}), true},
      {"another user may take it", with({{true, other, 0x00080000, 0}}), true},
      {"everyone: generic write", with({{true, everyone, 0x40000000, 0}}), true},
      {"everyone: generic all", with({{true, everyone, 0x10000000, 0}}), true},
      {"owned by another user", AccessList{other, true, own}, true},
      {"no access list at all", AccessList{me, false, {}}, true},
      {"an empty access list", AccessList{me, true, {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(othersCanChange(c.acl, me), c.others) << c.what;

  // The folder that holds a junction on the way to the home: only deleting
  // or renaming what is in it counts there (C:\ lets users add folders).
  const Case swaps[] = {
      {"as qv makes it", with({}), false},
      {"users may add folders and files", with({{true, users, 0x0006, oici}}), false},
      {"Authenticated Users: Modify", with({{true, users, modify, oici}}), false},
      {"users may delete children", with({{true, users, 0x0040, 0}}), true},
      {"everyone: full control", with({{true, everyone, full, 0}}), true},
      {"everyone: generic all", with({{true, everyone, 0x10000000, 0}}), true},
      {"owned by another user", AccessList{other, true, own}, true},
      {"no access list at all", AccessList{me, false, {}}, true},
  };
  // Modify passes here though it fails for the home: 0x1301BF lacks 0x0040, the right to delete
  // children, and its 0x00010000 is not counted. Full control has 0x0040 and fails.
  for (const Case& c : swaps) EXPECT_EQ(othersCanSwapEntries(c.acl, me), c.others) << c.what;
}

}  // namespace platform

namespace platform {

TEST(JudgeFolderAbove, WhoMayMoveItOrWhatIsInIt) {
  const std::string me = "S-1-5-21-1-2-3-1001", other = "S-1-5-21-1-2-3-1002";
  const std::string authUsers = "S-1-5-11", users = "S-1-5-32-545", everyone = "S-1-1-0",
                    system = "S-1-5-18", admins = "S-1-5-32-544", creatorOwner = "S-1-3-0",
                    installer = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  const std::uint32_t full = 0x1F01FF, modify = 0x1301BF, readExecute = 0x1200A9;
  const std::uint8_t oici = 0x03, inheritOnly = 0x08, inherited = 0x10;
  // The entries every folder below C:\ starts from.
  const std::vector<AccessEntry> base = {
      {true, system, full, oici}, {true, admins, full, oici}, {true, users, readExecute, oici}};
  // The owner is a parameter because it decides rows by itself: system and the installer may own a
  // folder above the home, another user or the Users group may not.
  auto with = [&](const std::string& owner, std::vector<AccessEntry> more) {
    std::vector<AccessEntry> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return AccessList{owner, true, all};
  };
  struct Case {
    const char* what;
    AccessList acl;
    Safety want;
  };
  const Case cases[] = {
      // C:\ as Windows sets it up: users may add folders, and what they make
      // inherits Modify; the root itself is safe.
      {"C:\\",
       with(installer, {{true, authUsers, modify, oici | inheritOnly},
                        {true, authUsers, 0x0004, 0},
                        {true, creatorOwner, full, oici | inheritOnly}}),
       Safety::kSafe},
      {"C:\\Users", with(system, {{true, everyone, readExecute, oici}}), Safety::kSafe},
      {"the user's profile", with(me, {{true, me, full, oici}}), Safety::kSafe},
      {"C:\\dev, made by a user",
       with(me, {{true, authUsers, modify, oici | inherited},
                 {true, creatorOwner, full, oici | inheritOnly | inherited}}),
       Safety::kOthersInAccess},
      {"users may add files and folders", with(me, {{true, users, 0x0006, oici}}), Safety::kSafe},
      {"everyone may delete what is in it", with(me, {{true, everyone, 0x0040, 0}}),
       Safety::kOthersInAccess},
      {"another user may delete it", with(me, {{true, other, 0x00010000, 0}}),
       Safety::kOthersInAccess},
      {"another user may change its access list", with(me, {{true, other, 0x00040000, 0}}),
       Safety::kOthersInAccess},
      {"another user may take it", with(me, {{true, other, 0x00080000, 0}}),
       Safety::kOthersInAccess},
      {"users: generic write", with(me, {{true, users, 0x40000000, 0}}), Safety::kOthersInAccess},
      {"users: generic all", with(me, {{true, users, 0x10000000, 0}}), Safety::kOthersInAccess},
      {"everyone: full control, denied", with(me, {{false, everyone, full, 0}}), Safety::kSafe},
      {"owned by another user", with(other, {}), Safety::kOtherOwner},
      {"owned by the Users group", with(users, {}), Safety::kOtherOwner},
      {"no access list at all", AccessList{me, false, {}}, Safety::kOthersInAccess},
  };
  for (const Case& c : cases) EXPECT_EQ(judgeFolderAbove(c.acl, me), c.want) << c.what;
}

}  // namespace platform
