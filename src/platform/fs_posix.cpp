// Files and directories on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dir_safety.h"
#include "platform/fs.h"
#include "platform/posix_error.h"
#include "platform/sys_error.h"

namespace platform {

const char kPathSeparator = '/';

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mode says it all here: makePrivateDir passes 0700.
base::Err makeDir(const std::string& path, int mode, DirAccess) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return std::nullopt;
  int err = errno;
  if (err != EEXIST) return sysError("mkdir", path, err);
  // Something is there: fine when it is a directory.
  return isDir(path) ? base::Err() : sysError("mkdir", path, ENOTDIR);
}

bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

int fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

namespace {

// The parts of a path, split at "/", without empty ones and ".".
std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = end + 1;
  }
  return out;
}

// The walk of unsafeDirOnPath: `todo` holds the parts still to go, the next
// one last; `at` is the directory reached so far, resolved.
struct Walk {
  std::vector<std::string> todo;
  std::string at = "/";
  int links = 0;
};

// Each directory of a resolved path, from the deepest up to the root.
UnsafeDir judgeUpward(std::string dir, bool above) {
  for (;; above = true) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return UnsafeDir{};
    Safety why = judgeDir(st.st_uid, st.st_mode & 07777, ::geteuid(), above);
    if (why != Safety::kSafe) return UnsafeDir{why, dir, above, ""};
    if (dir == "/") return UnsafeDir{};
    dir = dirOf(dir);
  }
}

}  // namespace

UnsafeDir unsafeDirOnPath(const std::string& path) {
  UnsafeDir asGiven{Safety::kSafe, "", false, path};
  base::Result<std::string> absolute = absolutePath(path);
  if (!absolute.ok()) return asGiven;
  Walk w;
  std::vector<std::string> parts = pathParts(*absolute);
  w.todo.assign(parts.rbegin(), parts.rend());
  const unsigned me = ::geteuid();
  bool exists = true;  // whether `at` is there; past a missing part only names are joined
  while (!w.todo.empty()) {
    std::string part = w.todo.back();
    w.todo.pop_back();
    if (part == "..") {
      w.at = dirOf(w.at);
      continue;
    }
    std::string next = w.at == "/" ? "/" + part : w.at + "/" + part;
    struct stat st {};
    if (!exists || ::lstat(next.c_str(), &st) != 0) {
      if (exists && errno != ENOENT) return asGiven;
      exists = false;
      w.at = next;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // `at`, which holds the link, has been judged on the way in.
      struct stat holder {};
      if (::stat(w.at.c_str(), &holder) != 0) return asGiven;
      Safety why = judgeLink(st.st_uid, holder.st_mode & 07777, me);
      if (why != Safety::kSafe) return UnsafeDir{why, next, true, ""};
      char target[4096];
      ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
      if (n <= 0 || ++w.links > 40) return asGiven;
      std::string to(target, static_cast<size_t>(n));
      if (to[0] == '/') w.at = "/";
      std::vector<std::string> more = pathParts(to);
      w.todo.insert(w.todo.end(), more.rbegin(), more.rend());
      continue;
    }
    w.at = next;
    // A directory passed through on the way: whoever may change it could
    // swap what follows.
    if (!w.todo.empty() && S_ISDIR(st.st_mode)) {
      Safety why = judgeDir(st.st_uid, st.st_mode & 07777, me, true);
      if (why != Safety::kSafe) return UnsafeDir{why, next, true, ""};
    }
  }
  // The home, or the deepest directory above it that exists, and the
  // directories above that.
  std::string deepest = w.at;
  bool above = false;
  while (!isDir(deepest) && deepest != "/") {
    deepest = dirOf(deepest);
    above = true;
  }
  UnsafeDir out = judgeUpward(deepest, above);
  // Without a link on the way, the path given leads where it was judged.
  if (out.why == Safety::kSafe) out.resolved = w.links > 0 ? w.at : path;
  return out;
}

base::Err renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return sysError("rename " + from, to, errno);
  return std::nullopt;
}

base::Err removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
  return std::nullopt;
}

base::Result<std::string> absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return cleanPath(path, '/');
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return base::Error{"getwd: " + errnoText(errno)};
  return joinPath(buf, path);
}

ProgramFile judgeProgramFile(const std::string& path) {
  ProgramFile out;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) {
    out.why = Safety::kMissing;
    out.path = out.where = path;
    return out;
  }
  out.path = out.where = real;
  std::free(real);
  struct stat st {};
  if (::stat(out.path.c_str(), &st) != 0) {
    out.why = Safety::kMissing;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.why = Safety::kNotRegular;
    return out;
  }
  // The file is judged as a directory above the home, its sticky bit aside.
  out.why = judgeDir(st.st_uid, st.st_mode & 0777, ::geteuid(), true);
  if (out.why != Safety::kSafe) return out;
  for (std::string dir = dirOf(out.path);; dir = dirOf(dir)) {
    if (::stat(dir.c_str(), &st) != 0) {
      out.why = Safety::kMissing;
      out.where = dir;
      return out;
    }
    out.why = judgeDir(st.st_uid, st.st_mode & 07777, ::geteuid(), true);
    if (out.why != Safety::kSafe) {
      out.where = dir;
      return out;
    }
    if (dir == "/") return out;
  }
}

}  // namespace platform
