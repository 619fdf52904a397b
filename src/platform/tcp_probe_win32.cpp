// Bounded TCP connections with non-blocking Winsock sockets and select.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/tcp_probe.h"
#include "platform/win32.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string reasonOf(int err) {
  if (err == WSAECONNREFUSED) return "connection refused";
  if (err == WSAETIMEDOUT) return "timed out";
  return errorText(static_cast<DWORD>(err));
}

// Waits until `s` can be written (`write`) or read, or has failed, or the
// deadline: 0 when it is ready, WSAETIMEDOUT, or the Winsock error code
// (the socket's own for a failed connection).
int waitFor(SOCKET s, bool write, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() < 0) left = std::chrono::microseconds(0);
  timeval tv{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  int n = write ? ::select(0, nullptr, &ready, &failed, &tv)
                : ::select(0, &ready, nullptr, &failed, &tv);
  if (n == SOCKET_ERROR) return ::WSAGetLastError();
  if (n == 0) return WSAETIMEDOUT;
  if (FD_ISSET(s, &failed)) {
    int soErr = 0;
    int len = sizeof soErr;
    int err = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) == 0
                  ? soErr
                  : ::WSAGetLastError();
    return err == 0 ? WSAECONNREFUSED : err;
  }
  return 0;
}

// One address: 0 with the connected socket in `s`, else the Winsock error
// code.
int connectOne(const ADDRINFOW& a, Clock::time_point deadline, SOCKET& s) {
  s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s == INVALID_SOCKET) return ::WSAGetLastError();
  u_long nonBlocking = 1;
  int err = 0;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    err = ::WSAGetLastError();
  } else if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
    err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK) err = waitFor(s, true, deadline);
  }
  if (err != 0) {
    ::closesocket(s);
    s = INVALID_SOCKET;
  }
  return err;
}

// Starts Winsock once, whichever thread comes first; later calls get the same result, a failure
// included. WSAStartup returns its error code itself, as WSAGetLastError cannot be used before it
// succeeds.
int startWinsock() {
  static std::once_flag once;
  static int rc = 0;
  std::call_once(once, [] {
    WSADATA data;
    rc = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  return rc;
}

// A connected socket to host:port before the deadline, or the reason.
base::Result<SOCKET> connectTo(const std::string& host, int port, Clock::time_point deadline) {
  if (port < 1 || port > 65535) return base::Error{"invalid port " + std::to_string(port)};
  if (int rc = startWinsock(); rc != 0) return base::Error{reasonOf(rc)};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  std::wstring service = std::to_wstring(port);
  int rc = ::GetAddrInfoW(widen(host).c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return base::Error{"cannot resolve \"" + host + "\": " + reasonOf(rc)};
  std::unique_ptr<ADDRINFOW, void(WSAAPI*)(ADDRINFOW*)> list(found, ::FreeAddrInfoW);
  int err = WSAETIMEDOUT;
  for (const ADDRINFOW* a = found; a; a = a->ai_next) {
    if (Clock::now() >= deadline) break;
    auto s = INVALID_SOCKET;
    err = connectOne(*a, deadline, s);
    if (err == 0) return s;
  }
  return base::Error{reasonOf(err)};
}

class WinsockConnection : public TCPConnection {
 public:
  WinsockConnection(SOCKET s, Clock::time_point deadline) : s_(s), deadline_(deadline) {}
  ~WinsockConnection() override { ::closesocket(s_); }
  WinsockConnection(const WinsockConnection&) = delete;
  WinsockConnection& operator=(const WinsockConnection&) = delete;

  base::Err send(std::string_view bytes) override {
    while (!bytes.empty()) {
      int size = static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20));
      int n = ::send(s_, bytes.data(), size, 0);
      if (n == SOCKET_ERROR) {
        int err = ::WSAGetLastError();
        if (err != WSAEWOULDBLOCK) return base::fail(reasonOf(err));
        if (err = waitFor(s_, true, deadline_); err != 0) return base::fail(reasonOf(err));
        continue;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
  }

  base::Result<std::string> receive(size_t max) override {
    std::string buf(std::min<size_t>(max, 1 << 20), '\0');
    for (;;) {
      int n = ::recv(s_, buf.data(), static_cast<int>(buf.size()), 0);
      if (n == SOCKET_ERROR) {
        int err = ::WSAGetLastError();
        if (err != WSAEWOULDBLOCK) return base::Error{reasonOf(err)};
        if (err = waitFor(s_, false, deadline_); err != 0) return base::Error{reasonOf(err)};
        continue;
      }
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
  }

 private:
  SOCKET s_;
  Clock::time_point deadline_;
};

}  // namespace

base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  base::Result<SOCKET> s = connectTo(host, port, Clock::now() + timeout);
  if (!s.ok()) return s.error();
  ::closesocket(*s);
  return std::nullopt;
}

base::Result<std::unique_ptr<TCPConnection>> openTCP(const std::string& host, int port,
                                                     std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  base::Result<SOCKET> s = connectTo(host, port, deadline);
  if (!s.ok()) return s.error();
  return std::unique_ptr<TCPConnection>(new WinsockConnection(*s, deadline));
}

}  // namespace platform
