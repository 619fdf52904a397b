// The recorder: two Beast parsers fed copies of the bytes each way.
#include "inspect/recorder.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/optional.hpp>

namespace inspect {

namespace http = boost::beast::http;
using boost::beast::error_code;
using bsv = boost::beast::string_view;

namespace {

// Longest header block read; a longer one stops the recording.
constexpr size_t kHeaderLimit = size_t(64) << 10;
// The raw request bytes kept for replay.
constexpr size_t kMaxRaw = kMaxBody + kHeaderLimit;

// Counts every byte but keeps those up to kMaxBody: with 1048000 kept, 1000 more add 576 to the
// body and the full 1000 to bodySize.
void keepBody(Message& m, std::string_view bytes) {
  m.bodySize += bytes.size();
  if (m.body.size() < kMaxBody) m.body.append(bytes.substr(0, kMaxBody - m.body.size()));
}

// The visitor's address as frps passes it on.
std::string remoteOf(const std::vector<Header>& headers) {
  // The first item of the list, trimmed: " a , b" gives "a". If that item is missing or blank,
  // X-Real-IP is used.
  std::string forwarded = headerValue(headers, "X-Forwarded-For");
  std::string first = forwarded.substr(0, forwarded.find(','));
  size_t b = first.find_first_not_of(" \t");
  size_t e = first.find_last_not_of(" \t");
  if (b != std::string::npos) return first.substr(b, e - b + 1);
  return headerValue(headers, "X-Real-IP");
}

// A parser that hands what it reads to a message, through callbacks to
// the recorder for the start line and the end.
template <bool isRequest>
class Parser : public http::basic_parser<isRequest> {
 public:
  explicit Parser(Recorder::Parsers& owner) : owner_(owner) {
    // The header limit bounds what one message can make the parser read before its body. The body
    // limit is lifted because Beast's default would fail on a long body, while keepBody() already
    // bounds what is stored. Eager makes put() go on from the header into the body instead of
    // stopping after each part.
    this->header_limit(kHeaderLimit);
    this->body_limit(boost::none);
    this->eager(true);
  }
  Message* message = nullptr;  // where headers and body go; none for a 1xx

 private:
  void on_request_impl(http::verb, bsv method, bsv target, int version, error_code& ec) override;
  void on_response_impl(int code, bsv reason, int version, error_code& ec) override;
  void on_field_impl(http::field, bsv name, bsv value, error_code&) override {
    // Beast's views last just for the callback, so the strings are copied.
    if (message) message->headers.emplace_back(std::string(name), std::string(value));
  }
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  size_t on_body_impl(bsv body, error_code&) override {
    if (message) keepBody(*message, std::string_view(body.data(), body.size()));
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, bsv, error_code&) override {}
  // Receives chunk contents without their size lines, so a chunked body is stored like a plain
  // one. Returning the full size tells the parser that all of it was taken.
  size_t on_chunk_body_impl(std::uint64_t, bsv body, error_code&) override {
    if (message) keepBody(*message, std::string_view(body.data(), body.size()));
    return body.size();
  }
  void on_finish_impl(error_code&) override {
    if (message) message->complete = true;
  }

  Recorder::Parsers& owner_;
};

}  // namespace

// Holds at most one parser for each direction. A Beast parser reads a single message, so one is
// made per message and reset at its end. Each points into an exchange that reading_ or waiting_
// keeps alive, so a parser must be reset before those let go of it.
struct Recorder::Parsers {
  Recorder& r;
  boost::optional<Parser<true>> request;
  boost::optional<Parser<false>> response;

  void startRequest(std::string_view method, std::string_view target, int version) {
    Exchange e;
    e.replayOf = r.replayOf_;
    e.started = std::chrono::system_clock::now();
    e.startedSteady = std::chrono::steady_clock::now();
    e.method = std::string(method);
    e.path = std::string(target);
    e.version = version;
    // Runs inside put(), once the request line is read, so the exchange is in the store before its
    // headers arrive. It is held twice: reading_ until the request ends, and waiting_ until its
    // response does, since a response may finish first.
    r.reading_ = r.store_.add(std::move(e));
    r.waiting_.push_back(r.reading_);
    r.newestId_ = r.reading_->id;
    request->message = &r.reading_->request;
  }

  void requestHeader() {
    // Waits for the end of the headers because the address is taken from them.
    if (r.reading_) r.reading_->remote = remoteOf(r.reading_->request.headers);
  }

  // A response with no request waiting for it is out of step: nothing more
  // is recorded.
  bool startResponse(int code, std::string_view reason, int version) {
    if (r.waiting_.empty()) return false;
    // Responses come in the order of their requests, so this one belongs to the oldest waiting
    // exchange.
    Exchange& e = *r.waiting_.front();
    // A 1xx other than 101 comes ahead of the real response. `message` stays null for it, so its
    // headers are dropped and the exchange keeps waiting.
    r.interim_ = code >= 100 && code < 200 && code != 101;
    if (r.interim_) return true;
    e.status = code;
    e.reason = std::string(reason);
    e.version = version;
    response->message = &e.response;
    return true;
  }
};

namespace {

template <bool isRequest>
void Parser<isRequest>::on_request_impl(http::verb, bsv method, bsv target, int version,
                                        error_code&) {
  owner_.startRequest(std::string_view(method.data(), method.size()),
                      std::string_view(target.data(), target.size()), version);
}

template <bool isRequest>
void Parser<isRequest>::on_header_impl(error_code&) {
  if (isRequest) owner_.requestHeader();
}

template <bool isRequest>
void Parser<isRequest>::on_response_impl(int code, bsv reason, int version, error_code& ec) {
  // The error makes put() fail, and feedResponses() then calls lose(). Calling lose() here would
  // destroy the parser while it runs.
  if (!owner_.startResponse(code, std::string_view(reason.data(), reason.size()), version))
    ec = http::error::bad_status;
}

}  // namespace

Recorder::Recorder(Store& store, Finished finished, std::uint64_t replayOf)
    : store_(store),
      finished_(std::move(finished)),
      replayOf_(replayOf),
      parsers_(new Parsers{*this, {}, {}}) {}

// Does not end exchanges that still wait; close() does that.
Recorder::~Recorder() = default;

void Recorder::fromVisitor(std::string_view bytes) {
  if (mode_ == Mode::kUpgraded && upgraded_) upgraded_->bytesUp += bytes.size();
  if (mode_ != Mode::kHTTP) return;
  // While the answer to an upgrade request is open these bytes are counted but not kept, for they
  // may not be HTTP.
  if (heldRequests_) {
    heldBytes_ += bytes.size();
    return;
  }
  feedRequests(bytes);
}

void Recorder::fromTarget(std::string_view bytes) {
  if (mode_ == Mode::kUpgraded && upgraded_) upgraded_->bytesDown += bytes.size();
  if (mode_ != Mode::kHTTP) return;
  feedResponses(bytes);
}

// Feeds `bytes` (after what the last call left) to the request parser,
// one message after another; what it cannot read yet waits for more.
void Recorder::feedRequests(std::string_view bytes) {
  std::string joined;
  // The swap empties visitorRest_ and leaves its bytes in `joined`, which must outlive the loop
  // because `bytes` points into it. The rest can then be assigned back without reading from
  // itself.
  if (!visitorRest_.empty()) {
    joined.swap(visitorRest_);
    joined.append(bytes);
    bytes = joined;
  }
  while (!bytes.empty() && mode_ == Mode::kHTTP && !heldRequests_) {
    if (!parsers_->request) parsers_->request.emplace(*parsers_);
    error_code ec;
    size_t used = parsers_->request->put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    // put() may have just created reading_ through startRequest(), so the bytes it used are added
    // afterwards. They are added before its error is looked at, as it can use some and still ask
    // for more.
    if (reading_ && reading_->rawWhole) {
      // Keeps the request whole or not at all: past kMaxRaw, which is 1048576 + 65536 = 1114112
      // bytes, the part kept so far goes too, as it could not be replayed.
      if (reading_->raw.size() + used <= kMaxRaw) {
        reading_->raw.append(bytes.substr(0, used));
      } else {
        reading_->rawWhole = false;
        // Swapping with an empty string gives the memory back; clear() would keep the capacity,
        // which Exchange::cost() counts.
        std::string().swap(reading_->raw);
      }
    }
    bytes.remove_prefix(used);
    if (ec == http::error::need_more) {
      // Bounds what is carried over to the next call: a rest above 131072 bytes that the parser
      // still cannot use ends the recording.
      if (bytes.size() > 2 * kHeaderLimit) return lose();
      visitorRest_.assign(bytes);
      return;
    }
    if (ec) return lose();
    // Pipelined requests can share one read, so the loop goes on with a new parser. No progress
    // without an error would loop for ever, hence lose().
    if (parsers_->request->is_done())
      requestDone();
    else if (used == 0)
      return lose();
  }
  // What followed an upgrade request in the same read counts as held, just like what fromVisitor()
  // gets later.
  if (heldRequests_) heldBytes_ += bytes.size();
}

void Recorder::requestDone() {
  // Read before the reset, which destroys the parser and with it the answer.
  bool upgrade = parsers_->request->upgrade();
  parsers_->request.reset();
  std::shared_ptr<Exchange> e = std::move(reading_);
  reading_.reset();
  if (!e) return;
  // What follows an upgrade request is HTTP again only if the answer
  // is not 101: it waits for the answer.
  if (upgrade || e->method == "CONNECT") heldRequests_ = true;
  store_.changed(*e);
}

void Recorder::feedResponses(std::string_view bytes) {
  std::string joined;
  if (!targetRest_.empty()) {
    joined.swap(targetRest_);
    joined.append(bytes);
    bytes = joined;
  }
  while (!bytes.empty() && mode_ == Mode::kHTTP) {
    if (!parsers_->response) {
      // Bytes from the target with no request waiting cannot be matched to an exchange.
      if (waiting_.empty()) return lose();
      parsers_->response.emplace(*parsers_);
      // A response to HEAD may announce a Content-Length but has no body; without skip() the
      // parser would take the next response for that body.
      if (!waiting_.empty() && waiting_.front()->method == "HEAD") parsers_->response->skip(true);
    }
    error_code ec;
    size_t used = parsers_->response->put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    if (ec == http::error::need_more) {
      if (bytes.size() > 2 * kHeaderLimit) return lose();
      targetRest_.assign(bytes);
      return;
    }
    if (ec) return lose();
    if (parsers_->response->is_done())
      responseDone();
    else if (used == 0)
      return lose();
  }
  // Bytes after the 101 in the same read belong to the upgraded connection. fromTarget() checked
  // the mode before this call, so they are not counted twice.
  if (mode_ == Mode::kUpgraded && upgraded_) upgraded_->bytesDown += bytes.size();
}

void Recorder::responseDone() {
  parsers_->response.reset();
  // The parser is gone but the exchange stays first in waiting_, so the final response goes to it.
  if (interim_) {
    interim_ = false;
    return;
  }
  std::shared_ptr<Exchange> e = waiting_.front();
  waiting_.pop_front();
  // After a 101, or a 2xx to CONNECT, the connection is no longer HTTP, so both parsers stay
  // unused from here on.
  bool tunnel = e->status == 101 || (e->method == "CONNECT" && e->status / 100 == 2);
  if (tunnel) {
    mode_ = Mode::kUpgraded;
    e->websocket = e->status == 101;
    // Bytes held since the request turn out to be the visitor's first ones after the upgrade.
    e->bytesUp += heldBytes_;
    upgraded_ = e;
    e->duration = std::chrono::steady_clock::now() - e->startedSteady;
    store_.changed(*e);
    // Reported now, with the time the handshake took, while done stays false. close() sets done
    // and the full duration later without calling finished_ again.
    if (finished_) finished_(*e);
    return;
  }
  // The held bytes after an upgrade request that was refused are lost to
  // the parser: nothing more is recorded.
  if (heldRequests_) {
    finish(e, "");
    lose();
    return;
  }
  finish(e, "");
}

void Recorder::finish(const std::shared_ptr<Exchange>& e, const std::string& error) {
  // The fields are set before the store and the callback are told, so both see the final state.
  e->done = true;
  e->error = error;
  e->duration = std::chrono::steady_clock::now() - e->startedSteady;
  store_.changed(*e);
  if (finished_) finished_(*e);
}

void Recorder::targetEnded() {
  // A response without a length or chunks ends with the connection, so the end of the stream
  // completes it. One with a known length that stops short stays waiting, and close() gives it an
  // error.
  if (mode_ == Mode::kHTTP && parsers_->response && parsers_->response->is_header_done() &&
      parsers_->response->need_eof()) {
    error_code ec;
    parsers_->response->put_eof(ec);
    if (!ec && parsers_->response->is_done()) responseDone();
  }
}

// Stops the parsing for good but leaves waiting_ as it is; close() ends those exchanges later.
// Must not run inside a parser callback, as it destroys both parsers.
void Recorder::lose() {
  mode_ = Mode::kLost;
  parsers_->request.reset();
  parsers_->response.reset();
  std::string().swap(visitorRest_);
  std::string().swap(targetRest_);
}

void Recorder::close(const std::string& why) {
  // Comes first because it can still complete a response, and may change the mode on which the
  // text below depends.
  if (mode_ == Mode::kHTTP) targetEnded();
  parsers_->request.reset();
  parsers_->response.reset();
  // The caller's reason wins, then the loss of the parser's place, then the plain end of the
  // connection.
  std::string unread = !why.empty()           ? why
                       : mode_ == Mode::kLost ? "qv could not read the rest of the connection; its "
                                                "bytes went through as they came"
                                              : "the connection ended before the response";
  reading_.reset();
  // A request cut off halfway is in waiting_ too, so it also ends with this error.
  while (!waiting_.empty()) {
    std::shared_ptr<Exchange> e = waiting_.front();
    waiting_.pop_front();
    finish(e, unread);
  }
  if (upgraded_) {
    upgraded_->done = true;
    upgraded_->duration = std::chrono::steady_clock::now() - upgraded_->startedSteady;
    store_.changed(*upgraded_);
    upgraded_.reset();
  }
  // With waiting_ and upgraded_ now empty, a second close() changes nothing and later bytes are
  // ignored.
  mode_ = Mode::kLost;
}

}  // namespace inspect
