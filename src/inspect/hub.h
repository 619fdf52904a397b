// What the inspector's parts share on its one thread: the I/O context, the
// store, the target, the secret, and the log.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "inspect/store.h"

namespace inspect {

struct Hub {
  explicit Hub(boost::asio::io_context& context) : io(context) {}

  boost::asio::io_context& io;
  std::string targetHost;  // as frpc would dial it: a name, an IPv4 or a bare IPv6 address
  std::string targetPort;
  std::string secret;
  int port = 0;  // the inspector's own
  std::string version;
  std::function<void(const std::string&)> log;
  Store store;

  // "host:port" of the target, for messages.
  std::string targetText() const;
  // The line for an exchange that ended: "GET /hooks/pay 200 12 ms".
  void logExchange(const Exchange& e);
  // Nothing answered at the target: one log line, at most once per 10 s.
  void unreachable();

 private:
  std::chrono::steady_clock::time_point lastUnreachable_{};
  bool loggedUnreachable_ = false;
};

// The text of the 502 page and of the log line.
std::string unreachableText(const std::string& target);

// The line logged for an exchange.
std::string exchangeLine(const Exchange& e);

}  // namespace inspect
