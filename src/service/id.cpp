// Service ids, as made from a tunnel's target and name and as typed, and
// where a background tunnel's log goes.
#include "service/id.h"

#include "base/format.h"
#include "base/text.h"
#include "base/utf8.h"

namespace service {

namespace {

// The simple lower-case form of a character, as far as it matters for an
// id: beyond ASCII only U+0130 and the Kelvin sign lower-case into a-z, and
// every other such character is cleaned away whatever its lower case.
long lowerForID(long cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  if (cp == 0x0130) return 'i';
  if (cp == 0x212A) return 'k';
  return cp;
}

}  // namespace

std::string serviceID(const std::string& host, const std::string& port, const std::string& name) {
  std::string raw = !name.empty() ? name : host == "127.0.0.1" ? port : host + "-" + port;
  std::string lower;
  for (size_t i = 0; i < raw.size();) {
    size_t len;
    long cp = base::decodeUTF8(raw, i, &len);
    base::appendUTF8(lower, lowerForID(cp < 0 ? base::kReplacementChar : cp));
    i += len;
  }
  // Each run of bytes other than a-z, 0-9 and "-" becomes one "-".
  std::string clean;
  bool inRun = false;
  for (char c : lower) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (keep || !inRun) clean += keep ? c : '-';
    inRun = !keep;
  }
  size_t first = clean.find_first_not_of('-');
  if (first == std::string::npos) return "qv-";
  size_t last = clean.find_last_not_of('-');
  return "qv-" + clean.substr(first, last - first + 1);
}

std::string shortID(const std::string& id) {
  return base::startsWith(id, "qv-") ? id.substr(3) : id;
}

base::Err typedIDSafe(const std::string& id) {
  for (size_t i = 0; i < id.size();) {
    size_t len;
    long cp = base::decodeUTF8(id, i, &len);
    if (cp == '/' || cp == '\\' || (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp < 0xA0))
      return base::fail(base::format("invalid service id %q: it holds %q. See: qv service list",
                                     {id, id.substr(i, len)}));
    i += len;
  }
  return std::nullopt;
}

std::string fullID(const std::string& typed) {
  return base::startsWith(typed, "qv-") ? typed : "qv-" + typed;
}

std::string logFileName(const std::string& id) { return id + ".log"; }

}  // namespace service
