// Random bytes through getrandom.
#include <sys/random.h>

#include <cerrno>

#include "platform/posix_error.h"
#include "platform/random.h"

namespace platform {

// getrandom may give fewer bytes than asked, so the loop asks for the rest after those already
// written. A call interrupted by a signal is repeated; another error discards everything.
base::Result<std::string> randomBytes(size_t count) {
  std::string out(count, '\0');
  size_t done = 0;
  while (done < count) {
    ssize_t n = getrandom(out.data() + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Error{"no random bytes: " + errnoText(errno)};
    done += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace platform
