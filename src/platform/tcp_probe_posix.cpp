// A bounded TCP connection attempt with a non-blocking socket and poll.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix_error.h"
#include "platform/tcp_probe.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string reasonOf(int err) {
  if (err == ECONNREFUSED) return "connection refused";
  if (err == ETIMEDOUT) return "timed out";
  return errnoText(err);
}

// One address: 0 when it accepted, else the errno value.
int connectOne(const addrinfo& a, Clock::time_point deadline) {
  int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      for (;;) {
        // Worked out again on each pass, so that signals (EINTR) cannot stretch the wait. The cast
        // drops fractions: with 0.9 ms left it gives 0, which counts as timed out. Poll must not
        // get a negative value, which would mean no limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
          err = ETIMEDOUT;
          break;
        }
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
        } else if (n == 0) {
          err = ETIMEDOUT;
        } else {
          // Writable means the attempt has ended, not that it worked: SO_ERROR replaces the
          // EINPROGRESS in err with 0 or the reason it failed.
          socklen_t len = sizeof err;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
        break;
      }
    }
  }
  ::close(fd);
  return err;
}

}  // namespace

base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  if (port < 1 || port > 65535) return base::fail("invalid port " + std::to_string(port));
  // Taken before resolving, so a lookup of 1500 ms out of 2000 leaves 500 for all the addresses
  // together.
  Clock::time_point deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    // errno holds the reason only for EAI_SYSTEM; the other codes have their own texts.
    std::string why = rc == EAI_SYSTEM ? errnoText(errno) : ::gai_strerror(rc);
    return base::fail("cannot resolve \"" + host + "\": " + why);
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
  // Reported when the lookup used up the time; otherwise the last address tried gives the reason.
  int err = ETIMEDOUT;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (Clock::now() >= deadline) break;
    err = connectOne(*a, deadline);
    if (err == 0) return std::nullopt;
  }
  return base::fail(reasonOf(err));
}

}  // namespace platform
