// Replaying a recorded request.
#include "inspect/replay.h"

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <memory>

#include "base/base64.h"
#include "inspect/entry_json.h"
#include "inspect/recorder.h"
#include "inspect/relay.h"
#include "json/json.h"

namespace inspect {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// How long a replay waits for its answer.
constexpr std::chrono::seconds kReplayTimeout(60);

// Accepts the characters HTTP allows in a method or header name. A space, colon or line break
// would change how the rebuilt request is split: "X-Id" passes, "X Id" and an empty name do not.
bool token(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string("!#$%&'*+-.^_`|~").find(c) != std::string::npos;
    if (!ok) return false;
  }
  return true;
}

// No line break or NUL inside a value or the path.
bool oneLine(const std::string& s) {
  // The length is given because a string built from the literal alone would end before the NUL.
  return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// One replay, kept alive by its handlers as a Link is. The timer and the socket work each hold a
// `self`, so whichever finishes first has to end the other, or the object and its open exchange
// would linger.
class Replay : public std::enable_shared_from_this<Replay> {
 public:
  Replay(Hub& hub, std::string bytes, std::uint64_t of)
      : hub_(hub),
        bytes_(std::move(bytes)),
        socket_(hub.io),
        timer_(hub.io),
        recorder_(
            hub.store, [&hub](const Exchange& e) { hub.logExchange(e); }, of) {}
  // An exchange still without its answer gets `why_` as its error, so a handler that knows the
  // reason must set it before it lets go.
  ~Replay() { recorder_.close(why_); }

  std::uint64_t start() {
    // Recording comes before dialling, so the id can be returned at once and a failed dial still
    // has an exchange to carry its error.
    recorder_.fromVisitor(bytes_);
    std::uint64_t id = recorder_.newestId();
    auto self = shared_from_this();
    timer_.expires_after(kReplayTimeout);
    timer_.async_wait([self](error_code ec) {
      // An error here means that the wait was cancelled, so the replay ended by itself.
      if (ec) return;
      self->why_ = "no answer within 60 s";
      error_code ignored;
      // Closing makes a pending read or write fail, and its handler then gives up its hold on the
      // object.
      self->socket_.close(ignored);
    });
    dialTarget(hub_, socket_, [self](error_code ec) {
      if (ec) {
        self->why_ = unreachableText(self->hub_.targetText());
        // Without this the timer would keep the object, and so the open exchange, for the rest of
        // the 60 seconds.
        self->timer_.cancel();
        return;
      }
      asio::async_write(self->socket_, asio::buffer(self->bytes_), [self](error_code wec, size_t) {
        if (wec) return self->stop();
        self->read();
      });
    });
    return id;
  }

 private:
  void read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buf_), [self](error_code ec, size_t n) {
      if (ec) {
        // An answer without a length is complete only at the target's end, so the recorder must
        // hear of it before it is closed.
        if (ec == asio::error::eof) self->recorder_.targetEnded();
        return self->stop();
      }
      self->recorder_.fromTarget(std::string_view(self->buf_.data(), n));
      // The target may keep the connection open after answering, so the recorder decides when to
      // stop. An interim 1xx leaves the request waiting and reading goes on; after a 101 or
      // unreadable bytes there is no further answer to wait for.
      if (self->recorder_.waiting() == 0 || self->recorder_.passingThrough()) return self->stop();
      self->read();
    });
  }

  void stop() {
    timer_.cancel();
    error_code ignored;
    socket_.close(ignored);
  }

  Hub& hub_;
  std::string bytes_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Recorder recorder_;
  std::array<char, size_t(64) << 10> buf_;
  std::string why_;
};

}  // namespace

base::Result<std::string> replayBytes(const Exchange& e, const std::string& changesJSON) {
  bool whole = e.rawWhole && !e.raw.empty();
  std::string trimmed = changesJSON;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
  if (trimmed.empty()) {
    if (!whole) return base::Error{"the request was longer than what is kept of it"};
    return e.raw;
  }
  base::Result<json::Value> parsed = json::parse(trimmed);
  if (!parsed.ok() || !parsed->is_object()) return base::Error{"the changes are not a JSON object"};
  const json::Value& c = *parsed;
  std::string method = e.method, path = e.path;
  std::vector<Header> headers = e.request.headers;
  std::string body = e.request.body;
  bool bodyWhole = e.request.bodySize == e.request.body.size();
  auto text = [&c](const char* key, std::string& out) {
    if (!c.contains(key) || c[key].is_null()) return true;
    if (!c[key].is_string()) return false;
    out = c[key].get<std::string>();
    return true;
  };
  if (!text("method", method) || !token(method)) return base::Error{"the method is not a token"};
  if (!text("path", path) || path.empty() || !oneLine(path) || path.find(' ') != std::string::npos)
    return base::Error{"the path is empty or holds a space or a line break"};
  if (c.contains("headers") && !c["headers"].is_null()) {
    if (!c["headers"].is_array()) return base::Error{"headers is not a list of pairs"};
    headers.clear();
    for (const json::Value& h : c["headers"]) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return base::Error{"headers is not a list of pairs"};
      Header pair{h[0].get<std::string>(), h[1].get<std::string>()};
      if (!token(pair.first) || !oneLine(pair.second))
        return base::Error{"a header's name is not a token, or its value holds a line break"};
      if (pair.second == kMasked) pair.second = headerValue(e.request.headers, pair.first);
      headers.push_back(pair);
    }
  }
  std::string b64;
  if (!text("body_base64", b64)) return base::Error{"body_base64 is not text"};
  if (c.contains("body_base64") && !c["body_base64"].is_null()) {
    std::optional<std::string> decoded = base::base64Decode(b64);
    if (!decoded) return base::Error{"body_base64 is not base64"};
    body = *decoded;
    bodyWhole = true;
  }
  if (!bodyWhole) return base::Error{"the request's body was longer than what is kept of it"};
  std::string out = method + " " + path + (e.version == 10 ? " HTTP/1.0" : " HTTP/1.1") + "\r\n";
  for (const Header& h : headers) {
    if (sameName(h.first, "Content-Length") || sameName(h.first, "Transfer-Encoding")) continue;
    out += h.first + ": " + h.second + "\r\n";
  }
  if (!body.empty() || e.request.bodySize > 0 || c.contains("body_base64"))
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n" + body;
  return out;
}

std::uint64_t replay(Hub& hub, std::string bytes, std::uint64_t of) {
  // The temporary pointer ends with this statement; the handlers set up by start() keep the replay
  // going after the id is returned.
  return std::make_shared<Replay>(hub, std::move(bytes), of)->start();
}

}  // namespace inspect
