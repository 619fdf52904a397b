// The system-independent part of an HTTP request: URLs, the whole-exchange
// deadline, and following redirects.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "base/printable.h"
#include "base/text.h"
#include "platform/http_exchange.h"

namespace platform {

namespace {

// Where a URL's scheme ends (the index of its ':'), or npos when it has none.
size_t schemeEnd(std::string_view s) {
  // The cast is needed wherever a char goes to a cctype function here: char may be signed, and a
  // negative value other than EOF is undefined there. A scheme must start with a letter, so "/a:b"
  // has none.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::string_view::npos;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return i;
    // Any other character before a ':' ends the search, so a relative "a/b:c" stops at its '/' and
    // is not taken for an absolute URL.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::string_view::npos;
  }
  return std::string_view::npos;
}

// "GET" -> "Get", as the operation in a failure message.
std::string operation(std::string_view method) {
  // httpRequest passes the caller's method as it came when firstHop fails, so it may be empty
  // here. Empty means GET, as in firstHop, and op[0] below needs a character to write to.
  if (method.empty()) return "Get";
  std::string op = base::asciiLower(method);
  op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

bool validHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' &&
        c != '~')
      return false;
  }
  return true;
}

// Looks at the characters alone, with the brackets already off. A zone suffix is refused because
// '%' is not among them.
bool validIPv6(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  return true;
}

// Removes "." and ".." segments from a path that begins with "/".
std::string removeDots(std::string_view path) {
  // Kept segments act as a stack: ".." pops one, or does nothing at the root. "/a/b/../c" pushes a
  // and b, pops b, pushes c and gives "/a/c".
  std::vector<std::string_view> out;
  size_t i = 1;
  for (;;) {
    size_t j = path.find('/', i);
    bool last = j == std::string_view::npos;
    if (last) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      // A final ".." or "." names a folder, so an empty segment is pushed to keep the closing
      // slash: "/a/b/.." becomes "/a/", not "/a".
      if (last) out.emplace_back("");
    } else if (seg == ".") {
      if (last) out.emplace_back("");
    } else {
      out.push_back(seg);
    }
    if (last) break;
    i = j + 1;
  }
  std::string result;
  for (std::string_view seg : out) {
    result += '/';
    result += seg;
  }
  return result.empty() ? "/" : result;
}

// Splits "path?query#fragment" into the path and "?query", dropping the fragment.
void splitTarget(std::string_view s, std::string_view& path, std::string_view& query) {
  // The fragment goes first, so a '?' inside it starts no query: "/a#b?c" gives the path "/a" and
  // an empty query.
  s = s.substr(0, s.find('#'));
  size_t q = s.find('?');
  path = s.substr(0, q);
  query = q == std::string_view::npos ? std::string_view() : s.substr(q);
}

}  // namespace

// parseURL stores an IPv6 host without brackets. They are put back here, or the port could not be
// told from the address: "::1" and 80 give "[::1]:80".
std::string URL::hostPort() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

base::Result<URL> parseURL(std::string_view text) {
  for (char ch : text) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and count as control characters.
    // In the host they are still refused further down.
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f)
      return base::Error{"invalid character " + base::quoteText(std::string(1, ch)) + " in URL"};
  }
  size_t colon = schemeEnd(text);
  std::string scheme =
      colon == std::string_view::npos ? "" : base::asciiLower(text.substr(0, colon));
  // A URL without a scheme ends here too, so colon is a real index from here on.
  if (scheme != "http" && scheme != "https")
    return base::Error{"unsupported protocol scheme " + base::quoteText(scheme)};
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return base::Error{"no host in URL"};
  rest.remove_prefix(2);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos)
    return base::Error{"user information in URL is not supported"};

  URL u;
  u.scheme = scheme;
  std::string_view host, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return base::Error{"missing ']' in host"};
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':')
      return base::Error{"invalid host " + base::quoteText(authority)};
    if (!after.empty()) port = after.substr(1);
    if (!validIPv6(host)) return base::Error{"invalid host " + base::quoteText(authority)};
  } else {
    // With more than one colon the last one splits off the port, and validHost then refuses the
    // colon left in the host.
    size_t c = authority.rfind(':');
    host = authority.substr(0, c);
    if (c != std::string_view::npos) port = authority.substr(c + 1);
    if (host.empty()) return base::Error{"no host in URL"};
    if (!validHost(host)) return base::Error{"invalid host " + base::quoteText(host)};
  }
  u.host = base::asciiLower(host);
  u.port = u.secure() ? 443 : 80;
  if (!port.empty()) {
    std::optional<std::uint64_t> p = base::parseDecimal(port, 65536);
    if (!p || *p == 0 || *p > 65535) return base::Error{"invalid port " + base::quoteText(port)};
    u.port = static_cast<int>(*p);
  }

  std::string_view path, query;
  splitTarget(target, path, query);
  u.target = std::string(path.empty() ? "/" : path) + std::string(query);
  return u;
}

std::string resolveURL(std::string_view base, std::string_view ref) {
  if (schemeEnd(ref) != std::string_view::npos) return std::string(ref.substr(0, ref.find('#')));
  size_t colon = schemeEnd(base);
  std::string_view scheme = base.substr(0, colon == std::string_view::npos ? 0 : colon);
  if (ref.substr(0, 2) == "//")
    return std::string(scheme) + ":" + std::string(ref.substr(0, ref.find('#')));

  // base = scheme "://" authority path query
  std::string_view afterScheme = base.substr(scheme.size() + 1);
  size_t authStart = afterScheme.substr(0, 2) == "//" ? 2 : 0;
  size_t authEnd = afterScheme.find_first_of("/?#", authStart);
  std::string origin(base.substr(0, scheme.size() + 1 + std::min(authEnd, afterScheme.size())));
  std::string_view basePath, baseQuery, refPath, refQuery;
  splitTarget(authEnd == std::string_view::npos ? std::string_view() : afterScheme.substr(authEnd),
              basePath, baseQuery);
  splitTarget(ref, refPath, refQuery);

  // Only a query or a fragment was given: the base path stays, and the base query too unless the
  // reference brings its own.
  if (refPath.empty()) {
    return origin + std::string(basePath) + std::string(refQuery.empty() ? baseQuery : refQuery);
  }
  if (refPath[0] == '/') return origin + removeDots(refPath) + std::string(refQuery);
  // Without a '/' in the base path, rfind gives npos, and adding 1 wraps to 0, so dir is empty and
  // becomes "/".
  std::string dir(basePath.substr(0, basePath.rfind('/') + 1));
  if (dir.empty()) dir = "/";
  return origin + removeDots(dir + std::string(refPath)) + std::string(refQuery);
}

bool sameOrigin(const URL& a, const URL& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool isRedirect(int status, const std::string& location) {
  return !location.empty() &&
         (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

base::Result<Hop> firstHop(const HTTPRequest& request) {
  base::Result<URL> u = parseURL(request.url);
  if (!u.ok()) return u.error();
  Hop h;
  h.method = request.method.empty() ? "GET" : request.method;
  h.url = request.url;
  h.parsed = *u;
  h.headers = request.headers;
  h.body = request.body;
  // A POST sends its body even when that is empty.
  h.sendBody = !h.body.empty() || h.method == "POST";
  return h;
}

base::Result<Hop> nextHop(const Hop& prev, const Hop& first, int status,
                          const std::string& location) {
  Hop h = prev;
  h.url = resolveURL(prev.url, location);
  base::Result<URL> u = parseURL(h.url);
  if (!u.ok())
    return base::Error{"redirect to " + base::quoteText(location) + ": " + u.error().msg};
  h.parsed = *u;
  // 307 and 308 are left out, so they repeat the method and body. A hop turned into GET stays GET
  // on later redirects, as each hop is copied from the one before.
  if ((status == 301 || status == 302 || status == 303) && h.method != "GET" &&
      h.method != "HEAD") {
    h.method = "GET";
    h.body.clear();
    h.sendBody = false;
  }
  // Rebuilt from the first hop, not the previous one: Authorization is dropped on another origin
  // and comes back if a later redirect returns to the first. A change from http to https counts as
  // another origin.
  h.headers.clear();
  bool trusted = sameOrigin(first.parsed, h.parsed);
  for (const auto& header : first.headers) {
    if (!trusted && base::equalFold(header.first, "Authorization")) continue;
    h.headers.push_back(header);
  }
  return h;
}

std::string timeoutText(std::chrono::milliseconds limit) {
  long long ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  // 1050 ms gives ".050", trimmed to "1.05s"; 2000 ms gives "2s". The remainder is not zero, so
  // the trimming meets another digit before the point.
  if (ms % 1000) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03lld", ms % 1000);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  return "timed out after " + text + "s";
}

std::string tooLargeText(std::uint64_t maxBody) {
  return "the reply is larger than " + std::to_string(maxBody) + " bytes";
}

std::optional<std::uint64_t> parseContentLength(std::string_view value) {
  return base::parseDecimal(base::trimBytes(value, " \t"));
}

std::int64_t progressTotal(std::optional<std::uint64_t> length) {
  if (!length) return -1;
  // Capped, since a larger length could turn negative and be mistaken for the -1 of an unknown
  // one.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*length, INT64_MAX));
}

// The reason may hold text of the reply (a Location, the library's reading
// of a header): it is made safe to print along with the rest.
base::Error requestFailure(const std::string& method, const std::string& url,
                           const std::string& reason) {
  return base::Error{
      base::printable(operation(method) + " " + base::quoteText(url) + ": " + reason)};
}

base::Result<HTTPResponse> httpRequest(const HTTPRequest& request) {
  SteadyClock::time_point deadline = SteadyClock::now() + request.timeout;
  base::Result<Hop> first = firstHop(request);
  if (!first.ok()) return requestFailure(request.method, request.url, first.error().msg);
  Hop hop = *first;
  if (request.handshakeOnly) {
    // Nothing of the request's own goes out over a connection whose
    // certificate is not checked.
    if (!hop.parsed.secure())
      return requestFailure(hop.method, hop.url, "no TLS to look at (not https)");
    hop.method = "HEAD";
    hop.parsed.target = "/";
    hop.headers.clear();
    hop.body.clear();
    hop.sendBody = false;
    base::Result<HopReply> reply = exchange(hop, request, deadline);
    if (!reply.ok()) return requestFailure(hop.method, hop.url, reply.error().msg);
    HTTPResponse look;
    look.issuer = reply->response.issuer;
    return look;
  }
  for (int redirects = 0;; ++redirects) {
    if (SteadyClock::now() >= deadline)
      return requestFailure(hop.method, hop.url, timeoutText(request.timeout));
    base::Result<HopReply> reply = exchange(hop, request, deadline);
    if (!reply.ok()) return requestFailure(hop.method, hop.url, reply.error().msg);
    int status = reply->response.status;
    if (!isRedirect(status, reply->location)) return std::move(reply->response);
    if (redirects == 10) return requestFailure(hop.method, hop.url, "stopped after 10 redirects");
    base::Result<Hop> next = nextHop(hop, *first, status, reply->location);
    if (!next.ok()) return requestFailure(hop.method, hop.url, next.error().msg);
    hop = std::move(*next);
  }
}

}  // namespace platform
