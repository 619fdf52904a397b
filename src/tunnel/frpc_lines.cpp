// Cutting frpc's output into lines and reading what they say.
#include "tunnel/frpc_lines.h"

#include <array>

namespace tunnel {

std::vector<std::string> LineSplitter::add(std::string_view bytes) {
  std::vector<std::string> out;
  for (char c : bytes) {
    if (c == '\n') {
      // "\r\n", and "\r\r\n" from a Windows program's text-mode output.
      while (!line_.empty() && line_.back() == '\r') line_.pop_back();
      out.push_back(std::move(line_));
      line_.clear();
      continue;
    }
    line_ += c;
    if (line_.size() >= kMaxFrpcLine) out.push_back(flush());
  }
  return out;
}

std::string LineSplitter::flush() {
  std::string out = std::move(line_);
  line_.clear();
  return out;
}

std::string withoutColours(std::string_view text) {
  // frpc colours a whole line: "ESC[1;33m" in front, and "ESC[0m" after its
  // line break, so in front of the next line. Only such a run in front is
  // frpc's own; any other sequence came with the text and is shown escaped.
  size_t i = 0;
  while (i + 2 < text.size() && text[i] == '\x1b' && text[i + 1] == '[') {
    size_t j = i + 2;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
    if (j >= text.size() || text[j] != 'm') break;
    i = j + 1;
  }
  return std::string(text.substr(i));
}

namespace {

// The message after frpc's "<date> <time> [L] [file:line] " prefix, and
// the level letter; the whole line and '?' when it has no such prefix.
std::string_view message(std::string_view line, char& level) {
  level = '?';
  size_t open = line.find(" [");
  if (open == std::string_view::npos || open + 4 > line.size() || line[open + 3] != ']')
    return line;
  level = line[open + 2];
  std::string_view rest = line.substr(open + 4);
  if (rest.size() > 1 && rest[0] == ' ' && rest[1] == '[') {
    size_t close = rest.find("] ");
    if (close != std::string_view::npos) rest = rest.substr(close + 2);
  }
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  return rest;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Texts of Go's network and TLS errors: the server was not reached, or the
// connection broke before it answered the login.
bool isNetworkFailure(std::string_view reason) {
  static const std::array<std::string_view, 18> kSigns = {
      "dial tcp",
      "i/o timeout",
      "connection refused",
      "connection reset",
      "no such host",
      "network is unreachable",
      "host is unreachable",
      "EOF",
      "broken pipe",
      "tls:",
      "x509:",
      "websocket",
      "proxyconnect",
      "timeout",
      "lookup ",
      "no route to host",
      "session shutdown",
      "connectex",
  };
  for (std::string_view sign : kSigns)
    if (reason.find(sign) != std::string_view::npos) return true;
  return false;
}

}  // namespace

FrpcLine classify(std::string_view line) {
  char level = '?';
  std::string_view text = message(line, level);
  // frpc puts its run id, and for a proxy its name, in brackets in front.
  while (startsWith(text, "[")) {
    size_t close = text.find("] ");
    if (close == std::string_view::npos) break;
    text.remove_prefix(close + 2);
  }
  FrpcLine out;
  out.detail = level == 'I' || level == 'D' || level == 'T';
  constexpr std::string_view kStartError = "start error: ";
  constexpr std::string_view kConnectError = "connect to server error: ";
  if (text == "start proxy success") {
    out.says = FrpcSays::kProxyStarted;
  } else if (startsWith(text, kStartError)) {
    out.says = FrpcSays::kProxyRefused;
    out.reason = text.substr(kStartError.size());
  } else if (startsWith(text, "login to server success")) {
    out.says = FrpcSays::kLoggedIn;
  } else if (startsWith(text, "try to connect to server")) {
    out.says = FrpcSays::kConnecting;
  } else if (startsWith(text, kConnectError)) {
    out.reason = text.substr(kConnectError.size());
    out.says = isNetworkFailure(out.reason) ? FrpcSays::kUnreachable : FrpcSays::kLoginRefused;
  }
  return out;
}

}  // namespace tunnel
