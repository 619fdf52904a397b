// The request page's access rules.
#include "inspect/access.h"

#include "inspect/exchange.h"
#include "platform/random.h"

namespace inspect {

namespace {

// Compares in time that depends on the lengths only.
bool sameSecret(const std::string& a, const std::string& b) {
  // An empty secret matches nothing, not even another empty one, so a missing header or cookie
  // can't pass against a secret that was never set.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The value of one cookie in a Cookie header.
std::string cookieValue(const std::string& header, const std::string& name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(start, end - start);
    size_t b = pair.find_first_not_of(' ');
    if (b != std::string::npos) pair = pair.substr(b);
    // The "=" is part of the comparison, so a longer cookie name that merely begins with `name`
    // does not match. The first match wins.
    if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return "";
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

base::Result<std::string> newSecret() {
  base::Result<std::string> bytes = platform::randomBytes(20);
  if (!bytes.ok()) return bytes.error();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : *bytes) {
    // High half first: byte 0x4f becomes "4f". The cast keeps bytes from 0x80 up from giving a
    // negative index where char is signed.
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

std::string cookieName(int port) { return "qv_secret_" + std::to_string(port); }

bool ownHost(const std::string& host, int port) {
  std::string p = ":" + std::to_string(port);
  // The port is part of each name, so a Host without one is refused.
  for (const char* name : {"127.0.0.1", "[::1]", "localhost"})
    if (sameName(host, name + p)) return true;
  return false;
}

std::string queryValue(const std::string& target, const std::string& name) {
  size_t q = target.find('?');
  if (q == std::string::npos) return "";
  std::string query = target.substr(q + 1);
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string pair =
        query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // Matching starts at the beginning of a pair, so "noreveal=1" is no value for "reveal".
    if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return "";
}

Verdict judge(const Asked& a, const std::string& secret, int port) {
  // Host comes first: a page on a foreign name that resolves to this machine is refused even with
  // the right secret.
  if (!ownHost(a.host, port)) return Verdict::kForbidden;
  bool safe = a.method == "GET" || a.method == "HEAD";
  if (safe && pathOf(a.target) == "/" && a.target.find('?') != std::string::npos) {
    std::string given = queryValue(a.target, "secret");
    // A secret in the query decides alone: a wrong one is refused even beside a good cookie. An
    // empty one falls through to the header and cookie.
    if (!given.empty()) return sameSecret(given, secret) ? Verdict::kEnter : Verdict::kForbidden;
  }
  if (sameSecret(a.secretHeader, secret)) return Verdict::kAllow;
  // Browsers attach cookies by themselves, so a cookie counts only for GET and HEAD, which are not
  // meant to change anything.
  if (safe && sameSecret(cookieValue(a.cookie, cookieName(port)), secret)) return Verdict::kAllow;
  return Verdict::kForbidden;
}

}  // namespace inspect
