// Console output on POSIX systems: the bytes, written whole.
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace platform {

namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // failures to write are not reported
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void writeOut(std::string_view text) { writeAll(1, text); }
void writeErr(std::string_view text) { writeAll(2, text); }
bool stderrIsTerminal() { return ::isatty(2) == 1; }

}  // namespace platform
