// libcurl's no_proxy list: host names and the domains under them, IPv4
// and IPv6 addresses and blocks of them, or "*" alone for every host.
#include "platform/no_proxy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/text.h"

namespace platform {

namespace {

using Bytes16 = std::array<std::uint8_t, 16>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A dotted-quad IPv4 address (four decimal parts, 0..255, no leading zeros).
std::optional<Bytes16> parseIPv4(const std::string& s) {
  // An IPv4 address fills only the first four bytes and the other twelve stay zero; inBlock never
  // compares more than 32 bits of it.
  Bytes16 out{};
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    size_t start = i;
    int value = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    // The loop above takes at most three digits, so value stays below 1000. "0" passes, "01" and
    // "256" are refused, and a fourth digit fails the next check for a dot or the end.
    if (i == start || value > 255 || (s[start] == '0' && i - start > 1)) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An IPv6 address: groups of up to four hexadecimal digits, one "::" at most.
std::optional<Bytes16> parseIPv6(const std::string& s) {
  if (s.empty() || s.size() > 45) return std::nullopt;
  // Groups before "::" go to head and those after it to tail, since the width of the gap is known
  // only at the end.
  std::vector<int> head, tail;
  std::vector<int>* groups = &head;
  bool gap = false;
  size_t i = 0;
  if (s.compare(0, 2, "::") == 0) {
    gap = true;
    groups = &tail;
    i = 2;
  }
  while (i < s.size()) {
    int value = 0, digits = 0;
    // Up to five digits are taken so that a group that is too long shows up in the count and is
    // refused.
    while (i < s.size() && hexValue(s[i]) >= 0 && digits < 5) {
      value = value * 16 + hexValue(s[i++]);
      ++digits;
    }
    if (digits == 0 || digits > 4) return std::nullopt;
    groups->push_back(value);
    if (i == s.size()) break;
    // A single colon at the end is refused, while "fd00::" passes: its second colon is consumed
    // below and the loop ends with an empty tail.
    if (s[i] != ':' || i + 1 == s.size()) return std::nullopt;
    ++i;
    if (s[i] == ':') {
      if (gap) return std::nullopt;
      gap = true;
      groups = &tail;
      ++i;
    }
  }
  size_t count = head.size() + tail.size();
  // Without a gap there must be exactly eight groups; with one, at most seven, so "::" stands for
  // at least one zero group.
  if (count > 8 || (!gap && count != 8) || (gap && count == 8)) return std::nullopt;
  Bytes16 out{};
  size_t g = 0;
  for (int v : head) {
    out[2 * g] = static_cast<std::uint8_t>(v >> 8);
    out[2 * g + 1] = static_cast<std::uint8_t>(v);
    ++g;
  }
  // The tail is aligned to the end: in "2001:db8::7" the head fills bytes 0 to 3 and the one tail
  // group gets g = 7, bytes 14 and 15.
  g = 8 - tail.size();
  for (int v : tail) {
    out[2 * g] = static_cast<std::uint8_t>(v >> 8);
    out[2 * g + 1] = static_cast<std::uint8_t>(v);
    ++g;
  }
  return out;
}

// Whether `address` lies in the block `entry` ("10.0.0.0/8", "::1"): a
// missing or zero prefix length means the whole address.
bool inBlock(const Bytes16& address, bool v6, const std::string& entry) {
  std::string network = entry;
  unsigned bits = 0;
  if (size_t slash = entry.find('/'); slash != std::string::npos) {
    network = entry.substr(0, slash);
    // Stopping once bits exceeds 128 keeps a long number from overflowing; the width check below
    // then refuses it.
    for (size_t i = slash + 1; i < entry.size() && isDigit(entry[i]) && bits <= 128; ++i)
      bits = bits * 10 + static_cast<unsigned>(entry[i] - '0');
  }
  // The entry is parsed in the host's own family, so an IPv4 host never matches an IPv6 entry, and
  // a name in the list fails to parse.
  std::optional<Bytes16> net = v6 ? parseIPv6(network) : parseIPv4(network);
  unsigned width = v6 ? 128 : 32;
  if (!net || bits > width) return false;
  if (bits == 0) bits = width;
  for (unsigned i = 0; i < bits; ++i) {
    int mask = 0x80 >> (i % 8);
    if ((address[i / 8] & mask) != ((*net)[i / 8] & mask)) return false;
  }
  return true;
}

// A host name entry: the host itself or a domain above it.
bool namesHost(std::string entry, const std::string& host) {
  if (!entry.empty() && entry.back() == '.') entry.pop_back();
  if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
  if (entry.size() == host.size()) return base::equalFold(entry, host);
  if (entry.size() > host.size()) return false;
  // The host is longer here, so at is at least 1. For "example.com", "frp.example.com" gives at =
  // 4 with a dot before it, but "badexample.com" gives 3 with a "d" before it and fails.
  size_t at = host.size() - entry.size();
  return host[at - 1] == '.' && base::equalFold(entry, host.substr(at));
}

}  // namespace

bool noProxyNames(const std::string& noProxy, const std::string& hostIn) {
  if (hostIn.empty() || noProxy.empty()) return false;
  if (noProxy == "*") return true;
  std::string host = hostIn;
  if (host.front() == '[') {
    size_t end = host.find(']');
    if (end == std::string::npos) return false;
    host = host.substr(1, end - 1);
    if (host.empty()) return false;
  }
  std::optional<Bytes16> address = parseIPv6(host);
  bool v6 = address.has_value();
  if (!v6) address = parseIPv4(host);
  // Only names lose a final dot, and only after both address parsers have refused the text. The
  // host is not empty here, so back() is valid.
  if (!address && host.back() == '.') host.pop_back();

  size_t i = 0;
  while (i < noProxy.size()) {
    while (i < noProxy.size() && (noProxy[i] == ' ' || noProxy[i] == '\t' || noProxy[i] == ','))
      ++i;
    size_t start = i;
    while (i < noProxy.size() && noProxy[i] != ' ' && noProxy[i] != '\t' && noProxy[i] != ',') ++i;
    // An empty entry arises only from separators at the end of the list; i has then reached the
    // end and the loop stops.
    if (i == start) continue;
    std::string entry = noProxy.substr(start, i - start);
    if (address ? inBlock(*address, v6, entry) : namesHost(entry, host)) return true;
  }
  return false;
}

}  // namespace platform
