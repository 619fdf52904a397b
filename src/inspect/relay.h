// The relay: each connection that frpc opens is joined to a new one to the
// target, and the bytes go through as they come, each way, while a copy
// goes to the recorder. When nothing answers at the target the visitor
// gets a 502 page.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

#include "inspect/hub.h"

namespace inspect {

// Accepts connections on `acceptor` until it is closed.
void acceptRelay(Hub& hub, boost::asio::ip::tcp::acceptor& acceptor);

// The 502 answer's bytes.
std::string unreachablePage(const std::string& target);

// Dials the target as frpc would (names through the resolver, every
// address in turn) and calls `done` with the outcome.
void dialTarget(Hub& hub, boost::asio::ip::tcp::socket& socket,
                const std::function<void(boost::system::error_code)>& done);

}  // namespace inspect
