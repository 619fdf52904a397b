// The relay's connections: two 64 KiB buffers each, one read in flight per
// direction, a half-close passed on as one.
#include "inspect/relay.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <memory>

#include "inspect/recorder.h"

namespace inspect {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr size_t kBuffer = size_t(64) << 10;
// What a visitor may send after the 502 before the connection is closed.
constexpr size_t kDrain = 1 << 20;

// One visitor's connection and its counterpart at the target. No one keeps a Link: each pending
// handler holds a `self`, and when the last one finishes without starting another operation the
// Link is destroyed. Any new operation must capture `self` too, or the buffers could go while it
// still uses them.
class Link : public std::enable_shared_from_this<Link> {
 public:
  Link(Hub& hub, tcp::socket visitor)
      : hub_(hub),
        visitor_(std::move(visitor)),
        target_(hub.io),
        recorder_(hub.store, [&hub](const Exchange& e) { hub.logExchange(e); }) {}
  // Exchanges still open when the last handler lets go are ended here, whichever way the
  // connection came to its end.
  ~Link() { recorder_.close(); }

  // This cannot be done in the constructor, since shared_from_this() needs a shared_ptr that
  // already owns the object. The visitor is not read until the dial has an outcome.
  void start() {
    auto self = shared_from_this();
    dialTarget(hub_, target_, [self](error_code ec) {
      if (ec) return self->refuse();
      self->pump(true);
      self->pump(false);
    });
  }

 private:
  // One direction: read, give the recorder a look, write, again. The end
  // of one side is passed on as a half-close.
  void pump(bool up) {
    tcp::socket& from = up ? visitor_ : target_;
    auto& buf = up ? up_ : down_;
    auto self = shared_from_this();
    // The next read starts only after the write below is done, so the buffer is not overwritten
    // while it is being sent, and a slow receiver holds back the sender instead of filling memory.
    from.async_read_some(asio::buffer(buf), [self, up](error_code ec, size_t n) {
      if (ec) return self->ended(up, ec);
      std::string_view bytes(self->bufferOf(up).data(), n);
      if (up) {
        // The recorder gets the bytes before they are sent on, so a request is known to it before
        // the target can answer it.
        self->recorder_.fromVisitor(bytes);
      } else {
        self->recorder_.fromTarget(bytes);
      }
      tcp::socket& to = up ? self->target_ : self->visitor_;
      asio::async_write(to, asio::buffer(self->bufferOf(up).data(), n),
                        [self, up](error_code wec, size_t) {
                          if (wec) return self->closeBoth();
                          self->pump(up);
                        });
    });
  }

  std::array<char, kBuffer>& bufferOf(bool up) { return up ? up_ : down_; }

  void ended(bool up, error_code ec) {
    // Only a clean end is passed on as a half-close. Other errors end both sides, including the
    // aborted operations that closeBoth() itself causes.
    if (ec != asio::error::eof) return closeBoth();
    error_code ignored;
    (up ? target_ : visitor_).shutdown(tcp::socket::shutdown_send, ignored);
    if (!up) recorder_.targetEnded();
    // A pump stops at its end, so each direction counts once. A visitor that ends first makes this
    // 1 and the answer can still flow down; the target's end makes it 2 and closes the link.
    if (++halves_ == 2) closeBoth();
  }

  // Both directions may come here, one after the other, so errors from closing again are ignored.
  void closeBoth() {
    error_code ignored;
    visitor_.close(ignored);
    target_.close(ignored);
  }

  // Nothing answers at the target: the 502 page once the request is in,
  // then the visitor's side until it closes (or has sent too much).
  void refuse() {
    hub_.unreachable();
    auto self = shared_from_this();
    visitor_.async_read_some(asio::buffer(up_), [self](error_code ec, size_t n) {
      if (ec) return self->closeBoth();
      // The visitor's bytes go in before the page, so that the recorder can match the page to a
      // request as its answer.
      self->recorder_.fromVisitor(std::string_view(self->up_.data(), n));
      // The page is a member because async_write uses its bytes after this handler has returned.
      self->page_ = unreachablePage(self->hub_.targetText());
      self->recorder_.fromTarget(self->page_);
      asio::async_write(self->visitor_, asio::buffer(self->page_), [self](error_code wec, size_t) {
        if (wec) return self->closeBoth();
        error_code ignored;
        self->visitor_.shutdown(tcp::socket::shutdown_send, ignored);
        // Closing with unread bytes could make TCP reset the connection and cost the visitor the
        // page, so what still arrives is read and dropped.
        self->drain();
      });
    });
  }

  void drain() {
    auto self = shared_from_this();
    visitor_.async_read_some(asio::buffer(up_), [self](error_code ec, size_t n) {
      self->drained_ += n;
      // Sixteen full reads of 64 KiB make exactly kDrain and are still accepted; one byte more
      // closes the connection.
      if (ec || self->drained_ > kDrain) return self->closeBoth();
      self->drain();
    });
  }

  Hub& hub_;
  tcp::socket visitor_;
  tcp::socket target_;
  Recorder recorder_;
  std::array<char, kBuffer> up_;
  std::array<char, kBuffer> down_;
  int halves_ = 0;
  std::string page_;
  size_t drained_ = 0;
};

}  // namespace

std::string unreachablePage(const std::string& target) {
  std::string text = unreachableText(target);
  // This writes to the first character, so the text must not be empty. Content-Length is taken
  // after the ending is added, so it covers that too.
  text[0] = 'N';
  text += ".\n";
  return "HTTP/1.1 502 Bad Gateway\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(text.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         text;
}

// `done` is called once, from a handler and not from within this call. `socket` is held by
// reference, so the caller must keep it alive until then; the callers here do so by capturing
// `self` in `done`. The resolver lives in the handlers' captures.
void dialTarget(Hub& hub, tcp::socket& socket, const std::function<void(error_code)>& done) {
  auto resolver = std::make_shared<tcp::resolver>(hub.io);
  resolver->async_resolve(
      hub.targetHost, hub.targetPort,
      [resolver, &socket, done](error_code ec, const tcp::resolver::results_type& results) {
        if (ec) return done(ec);
        asio::async_connect(socket, results,
                            [resolver, &socket, done](error_code cec, const tcp::endpoint&) {
                              if (!cec) {
                                error_code ignored;
                                // The option is set after connecting because async_connect may
                                // close and reopen the socket for each address it tries. Without
                                // it small pieces could be delayed.
                                socket.set_option(tcp::no_delay(true), ignored);
                              }
                              done(cec);
                            });
      });
}

void acceptRelay(Hub& hub, tcp::acceptor& acceptor) {
  acceptor.async_accept([&hub, &acceptor](error_code ec, tcp::socket socket) {
    // The is_open() test catches an acceptor closed after this accept had completed but before its
    // handler ran. After other errors the next accept is started as usual.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Link>(hub, std::move(socket))->start();
    }
    acceptRelay(hub, acceptor);
  });
}

}  // namespace inspect
