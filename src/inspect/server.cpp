// The inspector's HTTP sessions, with Beast, and its event streams.
#include "inspect/server.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <deque>
#include <memory>

#include "inspect/access.h"
#include "inspect/api.h"
#include "inspect/entry_json.h"

namespace inspect {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// The largest request the inspector reads (a replay's changes: a body of
// 1 MiB in base64, and headers).
constexpr std::uint64_t kMaxRequest = 4 << 20;
// An event stream that falls this far behind is closed; the page's
// EventSource connects again.
constexpr size_t kMaxBacklog = 32 << 20;

// Headers on every answer: nothing is cached, nothing frames the page, no
// address (with its secret) leaves in a Referer.
const char* const kCommonHeaders[][2] = {
    {"Cache-Control", "no-store"},      {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},        {"Content-Security-Policy", "frame-ancestors 'none'"},
    {"Referrer-Policy", "no-referrer"},
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Hub& hub, tcp::socket socket) : hub_(hub), socket_(std::move(socket)) {}
  ~Session() {
    if (listener_) hub_.store.unlisten(listener_);
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(std::uint32_t(64) << 10);
    parser_->body_limit(kMaxRequest);
    auto self = shared_from_this();
    http::async_read(socket_, buffer_, *parser_, [self](error_code ec, size_t) {
      if (ec) return self->close();
      self->answer(self->parser_->release());
    });
  }

 private:
  void answer(const http::request<http::string_body>& req) {
    Request r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& f : req)
      r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = req.body();
    if (eventStream(hub_, r)) return startEvents(queryOfReveal(r.target));
    Reply reply = route(hub_, r);
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(reply.status));
    for (const auto& h : kCommonHeaders) res->set(h[0], h[1]);
    if (!reply.type.empty()) res->set(http::field::content_type, reply.type);
    for (const Header& h : reply.headers) res->insert(h.first, h.second);
    if (r.method != "HEAD") res->body() = std::move(reply.body);
    res->keep_alive(req.keep_alive());
    res->prepare_payload();
    bool keep = req.keep_alive();
    auto self = shared_from_this();
    http::async_write(socket_, *res, [self, res, keep](error_code ec, size_t) {
      if (ec || !keep) return self->close();
      self->read();
    });
  }

  static bool queryOfReveal(const std::string& target) {
    return queryValue(target, "reveal") == "1";
  }

  // The stream's header, then one event per change, until the page goes.
  void startEvents(bool reveal) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    for (const auto& h : kCommonHeaders) head += std::string(h[0]) + ": " + h[1] + "\r\n";
    head += "Connection: close\r\n\r\n";
    push(std::move(head));
    std::weak_ptr<Session> weak = weak_from_this();
    listener_ = hub_.store.listen([weak, reveal](const Exchange* e) {
      auto self = weak.lock();
      if (!self) return;
      self->push(e ? "data: " + entryJSON(*e, reveal) + "\n\n" : "event: clear\ndata: {}\n\n");
    });
    // A closed page shows as the end of the stream: one read waits for it.
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(sink_), [self](error_code, size_t) { self->close(); });
  }

  void push(std::string event) {
    backlog_ += event.size();
    if (backlog_ > kMaxBacklog) return close();
    queue_.push_back(std::move(event));
    if (queue_.size() == 1) writeNext();
  }

  void writeNext() {
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(queue_.front()), [self](error_code ec, size_t) {
      if (ec) return self->close();
      self->backlog_ -= self->queue_.front().size();
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->writeNext();
    });
  }

  void close() {
    if (listener_) hub_.store.unlisten(listener_);
    listener_ = 0;
    error_code ignored;
    socket_.close(ignored);
  }

  Hub& hub_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  int listener_ = 0;
  std::deque<std::string> queue_;
  size_t backlog_ = 0;
  char sink_[512];
};

}  // namespace

void acceptInspector(Hub& hub, tcp::acceptor& acceptor) {
  acceptor.async_accept([&hub, &acceptor](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) std::make_shared<Session>(hub, std::move(socket))->read();
    acceptInspector(hub, acceptor);
  });
}

}  // namespace inspect
