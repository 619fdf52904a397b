// The inspector's HTTP server on loopback: the routes of api.h, and the
// event stream: GET /api/events answers text/event-stream and then, for
// each new or changed exchange, one event "data: <entry JSON>\n\n" (masked
// unless ?reveal=1), and "event: clear\ndata: {}\n\n" when all are forgotten.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "inspect/hub.h"

namespace inspect {

// Accepts connections on `acceptor` until it is closed.
void acceptInspector(Hub& hub, boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace inspect
