// Temporary files removed on every way out.
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/signals.h"

namespace platform {

TempFile::TempFile(std::string path) : path_(std::move(path)), slot_(removeOnInterrupt(path_)) {}

TempFile::~TempFile() {
  if (!kept_) (void)removeFile(path_);  // nothing is left to do when it fails
  forgetOnInterrupt(slot_);
}

void TempFile::keep() {
  kept_ = true;
  forgetOnInterrupt(slot_);
  slot_ = -1;
}

}  // namespace platform
