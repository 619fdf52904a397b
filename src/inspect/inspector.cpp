// Starting and stopping the relay and the inspector.
#include "inspect/inspector.h"

#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "inspect/access.h"
#include "inspect/hub.h"
#include "inspect/relay.h"
#include "inspect/server.h"

namespace inspect {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

struct Inspector::State {
  // The hub before the I/O context: handlers that the context destroys
  // still reach the store.
  std::unique_ptr<Hub> hub;
  // The hint says that a single thread runs the context. The acceptors come after it because they
  // must be destroyed before it.
  asio::io_context io{1};
  tcp::acceptor relay{io};
  tcp::acceptor inspector{io};
  std::string listenHost;
  int relayPort = 0;
  std::thread thread;
};

namespace {

// Opens `acceptor` on host:port; never with SO_REUSEADDR, which on Windows
// would let two listeners share the port.
error_code listenOn(tcp::acceptor& acceptor, const std::string& host, int port) {
  error_code ec;
  tcp::endpoint at(asio::ip::make_address(host, ec), static_cast<unsigned short>(port));
  if (ec) return ec;
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // A half-opened acceptor is closed so that the next call can open it again for another port;
  // open() fails on one that is already open.
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

// Turns "[::1]" into "::1", the form Hub expects; Hub::targetText() puts the brackets back for
// messages.
std::string bareHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

// Sets up the hub and both listeners before the thread exists, so nothing here needs a lock. On an
// early return `state` closes whatever was opened.
base::Result<std::unique_ptr<Inspector>> Inspector::start(const Options& o) {
  auto state = std::make_unique<State>();
  base::Result<std::string> secret = newSecret();
  if (!secret.ok()) return secret.error();
  state->hub = std::make_unique<Hub>(state->io);
  Hub& hub = *state->hub;
  hub.targetHost = bareHost(o.targetHost);
  hub.targetPort = o.targetPort;
  hub.secret = *secret;
  hub.version = o.version;
  hub.log = o.log;
  state->listenHost = o.listenHost;
  std::string shown = o.listenHost == "::1" ? "[::1]" : o.listenHost;
  // A chosen port makes the range one port long, so it is tried once and not replaced by a
  // neighbour.
  int last = o.portChosen ? o.port : 4059;
  error_code ec;
  for (int port = o.port; port <= last; ++port) {
    ec = listenOn(state->inspector, o.listenHost, port);
    if (!ec) {
      hub.port = port;
      break;
    }
  }
  // hub.port is set on success alone, so 0 means that no port could be had; ec then holds the last
  // failure.
  if (hub.port == 0) {
    if (o.portChosen)
      return base::Error{"the inspector cannot listen on " + shown + ":" + std::to_string(o.port) +
                         ": " + ec.message()};
    return base::Error{"the inspector found no free port on " + shown + " from 4040 to 4059"};
  }
  // Port 0 lets the system pick a free one, which local_endpoint() then tells.
  ec = listenOn(state->relay, "127.0.0.1", 0);
  if (ec) return base::Error{"the relay cannot listen on 127.0.0.1: " + ec.message()};
  state->relayPort = state->relay.local_endpoint().port();
  // The accepts must be pending before run() starts, since run() returns at once when the context
  // has no work.
  acceptRelay(hub, state->relay);
  acceptInspector(hub, state->inspector);
  // The thread keeps a plain pointer: moving the unique_ptr below does not move the State, and the
  // destructor joins the thread before the State goes.
  State* s = state.get();
  state->thread = std::thread([s] { s->io.run(); });
  return std::unique_ptr<Inspector>(new Inspector(std::move(state)));
}

Inspector::Inspector(std::unique_ptr<State> state) : state_(std::move(state)) {}

Inspector::~Inspector() {
  // stop() makes run() return without waiting for open connections. The join must follow before
  // any member is destroyed, for the thread uses them, and destroying a joinable std::thread ends
  // the program.
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
  // The connections that the context now destroys end their exchanges;
  // no event stream is left to tell.
  state_->hub->store.unlistenAll();
}

int Inspector::relayPort() const { return state_->relayPort; }

std::string Inspector::address() const {
  std::string host = state_->listenHost == "::1" ? "[::1]" : state_->listenHost;
  return "http://" + host + ":" + std::to_string(state_->hub->port) +
         "/?secret=" + state_->hub->secret;
}

}  // namespace inspect
