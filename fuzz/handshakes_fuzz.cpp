// The doctor's handshakes over what a proxy or a server sends back: an
// HTTP head, a SOCKS5 reply, an upgrade's answer, handed over in pieces
// of every size. Whatever comes, an answer has a three-digit status and at
// most 100 bytes of text, no more is read than the bounds allow, and a
// proxy URL's login is never longer than the URL.
#include <algorithm>
#include <cstdint>
#include <string>

#include "doctor/handshakes.h"
#include "fuzz_support.h"

namespace {

// Hands out `in` `piece` bytes at a time, then reports the close.
class Replay : public platform::TCPConnection {
 public:
  Replay(std::string in, size_t piece) : in_(std::move(in)), piece_(piece) {}
  base::Err send(std::string_view bytes) override {
    sent += bytes.size();
    return std::nullopt;
  }
  base::Result<std::string> receive(size_t max) override {
    FUZZ_CHECK(max > 0);
    std::string out = in_.substr(at_, std::min(max, piece_));
    at_ += out.size();
    return out;
  }
  size_t read() const { return at_; }
  size_t sent = 0;

 private:
  std::string in_;
  size_t piece_;
  size_t at_ = 0;
};

void checkAnswer(const base::Result<doctor::Answer>& a) {
  if (!a.ok()) return;
  FUZZ_CHECK(a->status >= 100 && a->status <= 999);
  FUZZ_CHECK(a->text.size() <= 100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = 1 + data[0] % 64;
  std::string in = fuzz::bytes(data + 1, size - 1);
  std::vector<std::string> f = fuzz::fields(in);

  doctor::ProxyLogin login = doctor::loginOf(fuzz::field(f, 0));
  FUZZ_CHECK(login.user.size() + login.password.size() <= fuzz::field(f, 0).size());
  FUZZ_CHECK(login.given || (login.user.empty() && login.password.empty()));

  {
    Replay c(in, piece);
    doctor::Reader r(c);
    checkAnswer(doctor::httpConnect(c, r, "frp.example:7000", login));
    // The head is looked for within 8 KiB, read a piece at a time.
    FUZZ_CHECK(c.read() <= 8192 + 4096);
    FUZZ_CHECK(c.sent > 0);
  }
  {
    Replay c(in, piece);
    doctor::Reader r(c);
    checkAnswer(doctor::websocketUpgrade(c, r, "[::1]:7000"));
    FUZZ_CHECK(c.read() <= 8192 + 4096);
  }
  {
    Replay c(in, piece);
    doctor::Reader r(c);
    (void)doctor::socks5Connect(c, r, fuzz::field(f, 1), static_cast<int>(size % 65536), login);
    // Greeting, login verdict, reply, bound address and port: a few
    // hundred bytes at most, plus one piece read ahead.
    FUZZ_CHECK(c.read() <= 2 + 2 + 4 + 1 + 255 + 2 + piece);
  }
  return 0;
}
