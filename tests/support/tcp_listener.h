// A listening TCP socket on a loopback address for the tests of code that
// connects: the system accepts connections into its backlog, so nothing
// needs to call accept.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>

namespace testing_support {

class TCPListener {
 public:
  // `address` is "127.0.0.1" or "::1". port() is 0 when it could not listen.
  explicit TCPListener(const std::string& address) {
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
#endif
    bool v6 = address.find(':') != std::string::npos;
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      if (inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1) return;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) return;
      len = sizeof *a;
    }
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (!valid()) return;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      close();
      return;
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~TCPListener() { close(); }
  TCPListener(const TCPListener&) = delete;
  TCPListener& operator=(const TCPListener&) = delete;

  int port() const { return port_; }

  // Takes the next connection, reads `want` bytes from it (fewer if it
  // ends), sends `reply` and closes it; gives what was read.
  std::string serveOne(size_t want, const std::string& reply) {
    Socket c = accept(fd_, nullptr, nullptr);
    std::string got;
    char buf[4096];
    while (got.size() < want) {
      int n = static_cast<int>(recv(c, buf, static_cast<int>(sizeof buf), 0));
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    send(c, reply.data(), static_cast<int>(reply.size()), 0);
#ifdef _WIN32
    closesocket(c);
#else
    ::close(c);
#endif
    return got;
  }

  // Stops listening: connections to port() are refused from now on.
  void close() {
    if (!valid()) return;
#ifdef _WIN32
    closesocket(fd_);
    fd_ = INVALID_SOCKET;
#else
    ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  Socket fd_ = INVALID_SOCKET;
  bool valid() const { return fd_ != INVALID_SOCKET; }
  using socklen_t = int;
#else
  using Socket = int;
  Socket fd_ = -1;
  bool valid() const { return fd_ >= 0; }
#endif
  int port_ = 0;
};

}  // namespace testing_support
