// frpc's output read by qv: bytes cut into lines, frpc's colour sequences
// dropped, and each line sorted by what it says about the road to the frp
// server.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tunnel {

// The longest line kept whole; a longer one is passed on in pieces.
constexpr size_t kMaxFrpcLine = 8192;

// Cuts a stream of bytes into lines, without their line breaks ("\n", and
// any "\r" just before it). A line with no end yet can be taken as it stands (flush), and
// what follows it comes out as the rest of that line.
class LineSplitter {
 public:
  // The complete lines that `bytes` ends.
  std::vector<std::string> add(std::string_view bytes);

  // The part of the pending line not given yet (empty when none); the
  // next line given by add() then starts with what follows it.
  std::string flush();

  bool pending() const { return !line_.empty(); }
  // The pending line as it stands.
  const std::string& peek() const { return line_; }

 private:
  std::string line_;
};

// The text without the colour sequences (ESC "[" digits and ";" then "m")
// that frpc's coloured log puts in front of a line; any other escape stays,
// for printable() to show.
std::string withoutColours(std::string_view text);

// What one of frpc's lines (colours taken out) says.
enum class FrpcSays {
  kOther,         // nothing qv acts on
  kConnecting,    // "try to connect to server..."
  kLoggedIn,      // "login to server success"
  kLoginRefused,  // the server answered the login with a refusal (reason)
  kUnreachable,   // the server could not be reached (reason)
  kProxyStarted,  // "[<proxy>] start proxy success"
  kProxyRefused,  // "[<proxy>] start error: <reason>"
};

struct FrpcLine {
  FrpcSays says = FrpcSays::kOther;
  std::string reason;  // for the refusals and kUnreachable: frpc's text, raw
  // An info, debug or trace line: qv reads it but does not pass it on, so
  // that the user sees frpc's warnings and errors only.
  bool detail = false;
};

FrpcLine classify(std::string_view line);

}  // namespace tunnel
