// Bounded TCP connections with non-blocking sockets and poll.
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

// Waits until `fd` is ready for `events` or the deadline: 0 when it is,
// else the errno value.
int waitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ETIMEDOUT;
    return 0;
  }
}

// One address: 0 with the connected socket in `fd`, else the errno value.
int connectOne(const addrinfo& a, Clock::time_point deadline, int& fd) {
  fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      err = waitFor(fd, POLLOUT, deadline);
      socklen_t len = sizeof err;
      if (err == 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
  }
  if (err != 0) {
    ::close(fd);
    fd = -1;
  }
  return err;
}

// A connected socket to host:port before the deadline, or the reason.
base::Result<int> connectTo(const std::string& host, int port, Clock::time_point deadline) {
  if (port < 1 || port > 65535) return base::Error{"invalid port " + std::to_string(port)};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    std::string why = rc == EAI_SYSTEM ? errnoText(errno) : ::gai_strerror(rc);
    return base::Error{"cannot resolve \"" + host + "\": " + why};
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
  int err = ETIMEDOUT;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (Clock::now() >= deadline) break;
    int fd = -1;
    err = connectOne(*a, deadline, fd);
    if (err == 0) return fd;
  }
  return base::Error{reasonOf(err)};
}

class PosixConnection : public TCPConnection {
 public:
  PosixConnection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  ~PosixConnection() override { ::close(fd_); }
  PosixConnection(const PosixConnection&) = delete;
  PosixConnection& operator=(const PosixConnection&) = delete;

  base::Err send(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (int err = waitFor(fd_, POLLOUT, deadline_); err != 0) return base::fail(reasonOf(err));
        continue;
      }
      if (n < 0) return base::fail(reasonOf(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
  }

  base::Result<std::string> receive(size_t max) override {
    std::string buf(max, '\0');
    for (;;) {
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (int err = waitFor(fd_, POLLIN, deadline_); err != 0) return base::Error{reasonOf(err)};
        continue;
      }
      if (n < 0) return base::Error{reasonOf(errno)};
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
  }

 private:
  int fd_;
  Clock::time_point deadline_;
};

}  // namespace

base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  base::Result<int> fd = connectTo(host, port, Clock::now() + timeout);
  if (!fd.ok()) return fd.error();
  ::close(*fd);
  return std::nullopt;
}

base::Result<std::unique_ptr<TCPConnection>> openTCP(const std::string& host, int port,
                                                     std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  base::Result<int> fd = connectTo(host, port, deadline);
  if (!fd.ok()) return fd.error();
  return std::unique_ptr<TCPConnection>(new PosixConnection(*fd, deadline));
}

}  // namespace platform
