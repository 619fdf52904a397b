#include <gtest/gtest.h>

#include "platform/fs.h"

namespace platform {

TEST(JudgeDir, HomeAndTheDirectoriesAboveIt) {
  const unsigned me = 1000, other = 1001, root = 0;
  struct Case {
    unsigned owner, mode;
    DirSafety home, above;
  };
  const Case cases[] = {
      {me, 0700, DirSafety::Safe, DirSafety::Safe},
      {me, 0755, DirSafety::Safe, DirSafety::Safe},
      {me, 0770, DirSafety::OthersCanWrite, DirSafety::OthersCanWrite},
      {me, 0555, DirSafety::Safe, DirSafety::Safe},  // read and search only
      {me, 0702, DirSafety::OthersCanWrite, DirSafety::OthersCanWrite},
      {me, 01777, DirSafety::OthersCanWrite, DirSafety::Safe},            // sticky: fine above
      {me, 02775, DirSafety::OthersCanWrite, DirSafety::OthersCanWrite},  // setgid is no sticky
      {root, 0755, DirSafety::OtherOwner, DirSafety::Safe},
      {root, 01777, DirSafety::OtherOwner, DirSafety::Safe},  // /tmp
      {root, 0777, DirSafety::OtherOwner, DirSafety::OthersCanWrite},
      {other, 0700, DirSafety::OtherOwner, DirSafety::OtherOwner},
      {other, 01777, DirSafety::OtherOwner, DirSafety::OtherOwner},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeDir(c.owner, c.mode, me, false), c.home) << c.owner << " " << std::oct << c.mode;
    EXPECT_EQ(judgeDir(c.owner, c.mode, me, true), c.above) << c.owner << " " << std::oct << c.mode;
  }
  // Root's own home.
  EXPECT_EQ(judgeDir(root, 0700, root, false), DirSafety::Safe);
}

}  // namespace platform
