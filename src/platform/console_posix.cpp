// Console output on POSIX systems: the bytes, written whole; and one line
// of input, read a byte at a time so that nothing after it is taken.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/signals.h"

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

base::Result<std::string> readInputLine(size_t max) {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Error{std::string("read standard input: ") + std::strerror(errno)};
    if (n == 0 || c == '\n') return line;
    if (line.size() == max)
      return base::Error{"standard input: a line longer than " + std::to_string(max) + " bytes"};
    line += c;
  }
}

namespace {

// The terminal's settings while a secret is read without echo; put back by
// the reader, or by a signal that ends the process meanwhile.
struct termios savedTerminal;
std::atomic<bool> echoOff{false};

void restoreEcho() {
  if (echoOff.exchange(false)) ::tcsetattr(0, TCSANOW, &savedTerminal);
}

}  // namespace

base::Result<std::string> readSecretLine(std::string_view prompt, size_t max) {
  struct termios term {};
  if (::isatty(0) != 1 || ::tcgetattr(0, &term) != 0) return readInputLine(max);
  writeErr(prompt);
  savedTerminal = term;
  term.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  undoOnInterrupt(restoreEcho);
  echoOff.store(true);
  if (::tcsetattr(0, TCSANOW, &term) != 0) echoOff.store(false);
  base::Result<std::string> line = readInputLine(max);
  restoreEcho();
  undoOnInterrupt(nullptr);
  writeErr("\n");
  return line;
}

}  // namespace platform
