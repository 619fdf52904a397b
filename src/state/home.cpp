// Finding the home directory, and refusing one that others can change.
#include "state/home.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "ui/messages.h"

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

// qv runs frpc from the home directory and takes the service's address from
// config.json there: a home that someone else can change is not used.
void checkOwnHome(const std::string& dir) {
  switch (platform::dirSafety(dir)) {
    case platform::DirSafety::Safe:
      return;
    case platform::DirSafety::OtherOwner:
      ui::die(
          "the home directory %s is owned by another user; move it away or set QV_HOME to a "
          "directory of your own",
          dir);
    case platform::DirSafety::OthersCanWrite:
      ui::die("the home directory %s can be changed by other users; fix it with: chmod go-w %s",
              dir, shellWord(dir));
  }
}

}  // namespace

std::string home() {
  std::string dir = platform::envOr("QV_HOME");
  if (dir.empty()) {
    base::Result<std::string> user = platform::userHome();
    if (!user.ok()) ui::die("cannot find your home directory: %v", user.error());
    dir = platform::joinPath(*user, ".quorvelane");
  }
  checkOwnHome(dir);
  return dir;
}

std::string logDir() { return platform::joinPath(home(), "logs"); }

}  // namespace state
