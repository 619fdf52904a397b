// Finding the home directory, and refusing one that others can change.
#include "state/home.h"

#include "base/format.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace state {

namespace {

// The path as one word for a shell command the user may copy: as it is when
// it holds nothing a shell would act on, in single quotes otherwise.
std::string shellWord(const std::string& path) {
  const std::string plain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:@%=,";
  if (!path.empty() && path.find_first_not_of(plain) == std::string::npos) return path;
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

template <typename... Args>
base::Error refuse(std::string_view fmt, const Args&... args) {
  return base::Error{base::format(fmt, {base::Arg(args)...})};
}

// qv runs frpc from the home directory and takes the service's address from
// config.json there: a home that someone else can change, or swap for
// another through a directory or a link on the way to it, is not used.
// Gives the home to use: the path resolved, as it was judged.
base::Result<std::string> checkOwnHome(const std::string& dir) {
  platform::UnsafeDir bad = platform::unsafeDirOnPath(dir);
  using platform::Safety;
  switch (bad.why) {
    case Safety::kSafe:
    case Safety::kMissing:  // a file's verdicts: the walk over directories gives neither
    case Safety::kNotRegular:
      return bad.resolved;
    case Safety::kLinkOtherOwner:
      return refuse(
          "the home directory %s is reached through the link %s, which belongs to another user; "
          "set QV_HOME to a directory elsewhere",
          dir, bad.dir);
    case Safety::kLinkInOpenDir:
      return refuse(
          "the home directory %s is reached through the link %s, which other users could swap "
          "or change; set QV_HOME to a directory elsewhere",
          dir, bad.dir);
    case Safety::kOtherOwner:
      if (bad.above)
        return refuse(
            "the directory %s above the home directory %s is owned by another user, who could "
            "swap the home; set QV_HOME to a directory elsewhere",
            bad.dir, dir);
      return refuse(
          "the home directory %s is owned by another user; move it away or set QV_HOME to a "
          "directory of your own",
          dir);
    case Safety::kOthersCanWrite:
      if (bad.above)
        return refuse(
            "the directory %s above the home directory %s can be changed by other users, who "
            "could swap the home; fix it with: chmod go-w %s (or chmod +t %s), or set QV_HOME "
            "to a directory elsewhere",
            bad.dir, dir, shellWord(bad.dir), shellWord(bad.dir));
      return refuse(
          "the home directory %s can be changed by other users; fix it with: chmod go-w %s", dir,
          shellWord(dir));
    case Safety::kOthersInAccess:
      if (bad.above)
        return refuse(
            "the directory %s above the home directory %s can be changed by other users, who "
            "could swap the home; fix it in cmd with: icacls \"%s\" /inheritance:r /grant:r "
            "\"%%USERNAME%%:(OI)(CI)F\" *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F, or set "
            "QV_HOME to a directory elsewhere",
            bad.dir, dir, bad.dir);
      return refuse(
          "the home directory %s can be changed by other users; fix it in cmd with: icacls "
          "\"%s\" /inheritance:r /grant:r \"%%USERNAME%%:(OI)(CI)F\" *S-1-5-18:(OI)(CI)F "
          "*S-1-5-32-544:(OI)(CI)F, or set QV_HOME to a folder of your own",
          dir, dir);
  }
  return bad.resolved;  // every verdict has its case above
}

}  // namespace

base::Result<std::string> findHome(const std::string& qvHome) {
  std::string dir = qvHome;
  if (dir.empty()) {
    base::Result<std::string> user = platform::userHome();
    if (!user.ok()) return refuse("cannot find your home directory: %v", user.error());
    dir = platform::joinPath(*user, ".quorvelane");
  }
  return checkOwnHome(dir);
}

base::Result<std::string> makeHomeAt(const std::string& dir) {
  if (base::Err err = platform::makePrivateDir(dir); err.failed()) return *err;
  // Made from the resolved path, and judged again once there.
  base::Result<std::string> made = checkOwnHome(dir);
  if (made.ok() && *made != dir)
    return refuse("the home directory %s changed while it was made", dir);
  return made;
}

}  // namespace state
