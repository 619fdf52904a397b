// What makeDirs and makePrivateDir share on both systems: the walk up to
// the first parent that exists, with each system's makeDir below it.
#include "platform/fs.h"

namespace platform {

namespace {

// Makes the missing parents of `path`, then `path` itself, each with the
// same access: a private home's parents made here are as private as it is.
base::Err makeTree(const std::string& path, int mode, DirAccess access) {
  if (isDir(path)) return std::nullopt;
  std::string parent = dirOf(path);
  // A volume ("D:", "\\server\share") is never made; the root and "." are
  // always there.
  if (parent != path && parent != "." && !isVolume(parent)) {
    if (base::Err err = makeTree(parent, mode, access); err.failed()) return err;
  }
  return makeDir(path, mode, access);
}

}  // namespace

base::Err makeDirs(const std::string& path, int mode) {
  return makeTree(path, mode, DirAccess::kInherited);
}

base::Err makePrivateDir(const std::string& path) {
  return makeTree(path, 0700, DirAccess::kPrivate);
}

}  // namespace platform
