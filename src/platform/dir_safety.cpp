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

}  // namespace platform
