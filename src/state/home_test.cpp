#include "state/home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/fs.h"
#include "temp_dir.h"

namespace state {

namespace {

class HomeTest : public TempDir {
 protected:
  // A run with QV_HOME set to `home`.
  Context& at(const std::string& home) {
    Settings s = settings();
    s.home = home;
    return ctx(s);
  }
};

// The error's message; "ok" when there is none.
std::string failure(const base::Result<std::string>& r) { return r.ok() ? "ok" : r.error().msg; }

}  // namespace

TEST_F(HomeTest, OwnDirectoryOrMissingOneIsUsed) {
  for (int mode : {0700, 0755, 0500}) {
    ASSERT_EQ(chmod(dir_.c_str(), static_cast<mode_t>(mode)), 0);
    EXPECT_EQ(*ctx().home(), dir_) << std::oct << mode;
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(*at(dir_ + "/not/yet").home(), dir_ + "/not/yet");
  EXPECT_EQ(*at(dir_ + "/not/yet").logDir(), dir_ + "/not/yet/logs");
}

TEST_F(HomeTest, DirectoryOthersCanChangeIsRefused) {
  struct Case {
    std::string name;  // below dir_
    int mode;
    std::string shown;  // in the chmod command
  };
  const Case cases[] = {
      {"a", 0770, dir_ + "/a"},
      {"b", 0757, dir_ + "/b"},
      {"c", 01777, dir_ + "/c"},
      {"my home", 0775, "'" + dir_ + "/my home'"},
      {"it's", 0777, "'" + dir_ + "/it'\\''s'"},
  };
  for (const Case& c : cases) {
    std::string dir = dir_ + "/" + c.name;
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), static_cast<mode_t>(c.mode)), 0);
    EXPECT_EQ(failure(at(dir).home()),
              "the home directory " + dir +
                  " can be changed by other users; fix it with: chmod go-w " + c.shown)
        << c.name;
  }
}

TEST_F(HomeTest, DirectoryAboveOthersCanChangeIsRefused) {
  // Whoever may rename entries of a directory above the home can swap it,
  // made or not; a sticky directory (as /tmp) keeps them from it.
  const std::string above = dir_ + "/shared dir";
  ASSERT_EQ(mkdir(above.c_str(), 0700), 0);
  for (std::string sub : {"/home", "/new/home"}) {
    ASSERT_EQ(chmod(above.c_str(), 0777), 0);
    EXPECT_EQ(failure(at(above + sub).home()),
              "the directory " + above + " above the home directory " + above + sub +
                  " can be changed by other users, who could swap the home; fix it "
                  "with: chmod go-w '" +
                  above + "' (or chmod +t '" + above +
                  "'), or set QV_HOME to a directory elsewhere")
        << sub;
    EXPECT_NE(failure(at(above + sub).makeHome()).find("above the home directory"),
              std::string::npos)
        << sub;
    ASSERT_EQ(chmod(above.c_str(), 01777), 0);
    EXPECT_EQ(*at(above + sub).home(), above + sub);
    EXPECT_EQ(*at(above + sub).makeHome(), above + sub);
  }
  if (geteuid() != 0) return;
  ASSERT_EQ(chown(above.c_str(), geteuid() + 1000, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(failure(at(above + "/new/home").home()),
            "the directory " + above + " above the home directory " + above +
                "/new/home is owned by another user, who could swap the home; set "
                "QV_HOME to a directory elsewhere");
}

TEST_F(HomeTest, LinksOnTheWayAreJudgedThenFollowed) {
  // The home is used by the path it resolves to, as that path was judged;
  // a link on the way is judged before it is followed.
  const std::string real = dir_ + "/real", link = dir_ + "/link";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink("link/../real/.", (dir_ + "/rel").c_str()), 0);
  for (auto [typed, used] : {std::pair<std::string, std::string>{link, real},
                             {link + "/new/home", real + "/new/home"},
                             {dir_ + "/rel/x", real + "/x"},
                             {dir_ + "/./link/../link", real},
                             // No link on the way: as given.
                             {dir_ + "/./real/", dir_ + "/./real/"}}) {
    base::Result<std::string> got = at(typed).home();
    EXPECT_EQ(got.ok() ? *got : failure(got), used) << typed;
  }
  EXPECT_EQ(*at(link + "/new").makeHome(), real + "/new");
  EXPECT_TRUE(platform::isDir(real + "/new"));

  if (geteuid() != 0) return;
  // Another user's link, even in a directory of the user's own: its owner
  // may point it elsewhere at any time (as in a shared, sticky /tmp).
  const std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string theirs = shared + "/h", mine = shared + "/mine";
  ASSERT_EQ(symlink(real.c_str(), theirs.c_str()), 0);
  ASSERT_EQ(lchown(theirs.c_str(), geteuid() + 1000, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(symlink(theirs.c_str(), mine.c_str()), 0);
  for (const std::string& typed : {theirs, theirs + "/x", mine}) {
    EXPECT_EQ(failure(at(typed).home()),
              "the home directory " + typed + " is reached through the link " + theirs +
                  ", which belongs to another user; set QV_HOME to a directory "
                  "elsewhere")
        << typed;
    EXPECT_NE(failure(at(typed).makeHome()), "ok") << typed;
  }
  EXPECT_FALSE(platform::exists(real + "/x"));
  // The user's own link in the sticky directory is fine.
  ASSERT_EQ(lchown(theirs.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(*at(mine).home(), real);
}

TEST_F(HomeTest, DirectoryOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  ASSERT_EQ(chown(dir_.c_str(), geteuid() + 1000, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(failure(ctx().home()),
            "the home directory " + dir_ +
                " is owned by another user; move it away or set QV_HOME to a "
                "directory of your own");
}

}  // namespace state
