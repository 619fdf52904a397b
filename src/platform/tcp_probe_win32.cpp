// A bounded TCP connection attempt with a non-blocking Winsock socket and
// select.
#include <winsock2.h>
#include <ws2tcpip.h>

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

// One address: 0 when it accepted, else the Winsock error code.
int connectOne(const ADDRINFOW& a, Clock::time_point deadline) {
  SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s == INVALID_SOCKET) return ::WSAGetLastError();
  u_long nonBlocking = 1;
  int err = 0;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    err = ::WSAGetLastError();
  } else if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
    err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      // A deadline already passed becomes a zero wait, one look without blocking. timeval takes
      // whole seconds and the rest apart: 1,500,000 microseconds are 1 and 500,000.
      if (left.count() < 0) left = std::chrono::microseconds(0);
      timeval tv{static_cast<long>(left.count() / 1000000),
                 static_cast<long>(left.count() % 1000000)};
      // Winsock reports a failed connect in the third set, not as writable. Without it a refusal
      // would be waited out and read as a timeout.
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      int n = ::select(0, nullptr, &writable, &failed, &tv);
      if (n == SOCKET_ERROR) {
        err = ::WSAGetLastError();
      } else if (n == 0) {
        err = WSAETIMEDOUT;
      } else if (FD_ISSET(s, &failed)) {
        int soErr = 0;
        int len = sizeof soErr;
        err = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) == 0
                  ? soErr
                  : ::WSAGetLastError();
        // Zero would tell the caller that the address accepted, so a failure without a code counts
        // as refused.
        if (err == 0) err = WSAECONNREFUSED;
      } else {
        err = 0;
      }
    }
  }
  ::closesocket(s);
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

}  // namespace

base::Err tryConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  if (port < 1 || port > 65535) return base::fail("invalid port " + std::to_string(port));
  // Must come before GetAddrInfoW, which fails while Winsock is not started. The deadline is taken
  // after this but before resolving, so the lookup counts against the timeout.
  if (int rc = startWinsock(); rc != 0) return base::fail(reasonOf(rc));
  Clock::time_point deadline = Clock::now() + timeout;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  std::wstring service = std::to_wstring(port);
  int rc = ::GetAddrInfoW(widen(host).c_str(), service.c_str(), &hints, &found);
  // GetAddrInfoW returns Winsock error codes, so reasonOf can word them.
  if (rc != 0) return base::fail("cannot resolve \"" + host + "\": " + reasonOf(rc));
  std::unique_ptr<ADDRINFOW, void(WSAAPI*)(ADDRINFOW*)> list(found, ::FreeAddrInfoW);
  // Stands when no time is left for a first address; after that, the last failure is the one told.
  int err = WSAETIMEDOUT;
  for (const ADDRINFOW* a = found; a; a = a->ai_next) {
    if (Clock::now() >= deadline) break;
    err = connectOne(*a, deadline);
    if (err == 0) return std::nullopt;
  }
  return base::fail(reasonOf(err));
}

}  // namespace platform
