// The fake frpc's reading of its configuration file.
#include "frpc_file.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/utf8.h"
#include "fake_common.h"
#include "toml_basic_string.h"

namespace {

// Parses a small part of TOML line by line and turns it into JSON text or a single error.
// readFrpcFile refuses template markers and bad UTF-8, then feeds the lines in order to one
// Reader, which puts each key in the top table or in the latest proxy. The key tables give the
// type a key must have. check() runs only once the last line is accepted, because it compares
// values across keys and proxies; the first failure ends the reading.
enum class Kind { kText, kInteger, kBoolean };

// The keys frpc knows, with their types: the ones qv writes and a few more.
const std::map<std::string, Kind>& topKeys() {
  static const std::map<std::string, Kind> keys = {
      {"serverAddr", Kind::kText},
      {"serverPort", Kind::kInteger},
      {"user", Kind::kText},
      {"loginFailExit", Kind::kBoolean},
      {"auth.method", Kind::kText},
      {"auth.token", Kind::kText},
      {"transport.protocol", Kind::kText},
      {"transport.heartbeatInterval", Kind::kInteger},
      {"transport.heartbeatTimeout", Kind::kInteger},
      {"transport.proxyURL", Kind::kText},
      {"transport.tls.enable", Kind::kBoolean},
      {"transport.tls.trustedCaFile", Kind::kText},
      {"transport.tls.serverName", Kind::kText},
      {"log.level", Kind::kText},
      {"log.to", Kind::kText},
      {"log.disablePrintColor", Kind::kBoolean},
  };
  return keys;
}

const std::map<std::string, Kind>& proxyKeys() {
  static const std::map<std::string, Kind> keys = {
      {"name", Kind::kText},         {"type", Kind::kText},      {"localIP", Kind::kText},
      {"localPort", Kind::kInteger}, {"subdomain", Kind::kText},
  };
  return keys;
}

struct Value {
  Kind kind;
  std::string text;  // a string's value, or the literal of a number or boolean
  // Set for kInteger only. tableJSON prints it instead of the literal, because "+7" is valid TOML
  // but not valid JSON.
  long long number = 0;
};

using Table = std::map<std::string, Value>;

// Members come out in the map's sorted order, not the file's, and a dotted key stays one flat
// member: "auth.token" does not become a nested object.
std::string tableJSON(const Table& t) {
  std::string out = "{";
  for (const auto& [key, v] : t) {
    if (out.size() > 1) out += ", ";
    out += jsonString(key) + ": ";
    out += v.kind == Kind::kText      ? jsonString(v.text)
           : v.kind == Kind::kInteger ? std::to_string(v.number)
                                      : v.text;
  }
  return out + "}";
}

// The dot counts as a key character, so a dotted key is read as one word and looked up whole.
bool bareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool validUTF8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    if (base::decodeUTF8(s, i, &len) < 0) return false;
    i += len;
  }
  return true;
}

// A comment: no control character but tab, valid UTF-8.
bool goodComment(const std::string& c) {
  // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative, fall below
  // 0x20 and make every non-ASCII comment invalid.
  for (unsigned char ch : c)
    if ((ch < 0x20 && ch != '\t') || ch == 0x7F) return false;
  return validUTF8(c);
}

// What may follow a value: blanks, then nothing or a comment.
bool goodRest(const std::string& rest) {
  size_t i = rest.find_first_not_of(" \t");
  return i == std::string::npos || (rest[i] == '#' && goodComment(rest.substr(i)));
}

// A TOML integer: an optional sign, decimal digits, no leading zero.
std::optional<long long> integer(const std::string& t) {
  size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
  // A lone sign leaves i at the end of the word and is refused here.
  if (i == t.size() || t.find_first_not_of("0123456789", i) != std::string::npos) return {};
  if (t.size() - i > 1 && t[i] == '0') return {};
  // At most 12 digits keeps the number well inside long long, so std::stoll cannot throw
  // out_of_range.
  if (t.size() - i > 12) return {};
  long long v = std::stoll(t.substr(i));
  return t[0] == '-' ? -v : v;
}

// One value at line[at]: a basic string, an integer or a boolean, followed
// by nothing but a comment.
std::optional<Value> value(const std::string& line, size_t at) {
  if (at < line.size() && line[at] == '"') {
    size_t end = 0;
    std::optional<std::string> s = testing_support::readTOMLBasicString(line, at, &end);
    if (!s || !goodRest(line.substr(end))) return {};
    return Value{Kind::kText, *s};
  }
  // A bare word also ends at '#', so "7000#x" reads as 7000 with a comment. When `at` is the
  // line's length, the word is empty and refused below.
  size_t end = line.find_first_of(" \t#", at);
  if (end == std::string::npos) end = line.size();
  std::string word = line.substr(at, end - at);
  if (word.empty() || !goodRest(line.substr(end))) return {};
  if (word == "true" || word == "false") return Value{Kind::kBoolean, word};
  std::optional<long long> n = integer(word);
  if (!n) return {};
  return Value{Kind::kInteger, word, *n};
}

const char* kindName(Kind k) {
  return k == Kind::kText ? "string" : k == Kind::kInteger ? "integer" : "boolean";
}

// Whether `proxies` is empty is the reader's only mode: it decides which key table applies and
// where a value is stored. `error` has a meaning only after line() or check() has returned false.
struct Reader {
  Table top;
  std::vector<Table> proxies;
  std::string error;

  // Returns false so that callers can fail in one statement. readFrpcFile relies on the ": " after
  // the line number to cut the prefix off.
  bool fail(size_t lineNo, const std::string& why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  }

  bool line(size_t n, const std::string& raw) {
    size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos) return true;
    std::string l = raw.substr(start);
    if (l[0] == '#') return goodComment(l) || fail(n, "invalid comment");
    if (l.rfind("[[proxies]]", 0) == 0) {
      // "[[proxies]]" is 11 characters long; only blanks and a comment may follow it.
      if (!goodRest(l.substr(11))) return fail(n, "invalid table header");
      proxies.emplace_back();
      return true;
    }
    if (l[0] == '[') return fail(n, "unknown table " + l);
    // A quoted key stops this scan at once, leaves the key empty and is refused.
    size_t k = 0;
    while (k < l.size() && bareKeyChar(l[k])) ++k;
    std::string key = l.substr(0, k);
    size_t eq = l.find_first_not_of(" \t", k);
    if (key.empty() || eq == std::string::npos || l[eq] != '=')
      return fail(n, "expected key = value");
    size_t at = l.find_first_not_of(" \t", eq + 1);
    std::optional<Value> v = value(l, at == std::string::npos ? l.size() : at);
    if (!v) return fail(n, "invalid value for " + key);
    // No line leads back to the top level after the first [[proxies]], so top-level keys must
    // stand before it; a later serverPort is an unknown field.
    bool inProxy = !proxies.empty();
    const std::map<std::string, Kind>& known = inProxy ? proxyKeys() : topKeys();
    auto it = known.find(key);
    // The prefix is 10 characters long and needs exactly one name after it: "metadatas.a" passes,
    // "metadatas." and "metadatas.a.b" do not.
    bool metadata = !inProxy && key.rfind("metadatas.", 0) == 0 && key.size() > 10 &&
                    key.find('.', 10) == std::string::npos;
    if (it == known.end() && !metadata) return fail(n, "json: unknown field \"" + key + "\"");
    // For metadata, `it` is usually the end iterator, so it must not be read in that case.
    Kind want = metadata ? Kind::kText : it->second;
    if (v->kind != want)
      return fail(n, key + " must be a " + kindName(want) + ", not " + kindName(v->kind));
    Table& t = inProxy ? proxies.back() : top;
    // emplace leaves an existing entry alone and reports it, which is how a repeated key is
    // caught. The same key in two proxies is fine, as each has its own table.
    if (!t.emplace(key, *v).second) return fail(n, "key " + key + " is defined twice");
    return true;
  }

  // An absent text key reads as "", so the checks treat it like an empty one. Line number 0 is
  // only a filler that readFrpcFile removes.
  bool check() {
    auto text = [](const Table& t, const char* k) {
      auto it = t.find(k);
      return it == t.end() ? std::string() : it->second.text;
    };
    auto number = [](const Table& t, const char* k, long long fallback) {
      auto it = t.find(k);
      return it == t.end() ? fallback : it->second.number;
    };
    static const std::set<std::string> protocols = {"", "tcp", "kcp", "quic", "websocket", "wss"};
    if (!protocols.count(text(top, "transport.protocol")))
      return fail(0, "invalid transport.protocol " + text(top, "transport.protocol"));
    long long port = number(top, "serverPort", 0);
    if (port < 0 || port > 65535) return fail(0, "serverPort out of range");
    // The fallbacks make one key alone enough to fail: an interval of 100 without a timeout
    // compares 90 with 100. Equal values pass.
    if (number(top, "transport.heartbeatTimeout", 90) <
        number(top, "transport.heartbeatInterval", 30))
      return fail(0, "heartbeatTimeout is less than heartbeatInterval");
    std::set<std::string> names;
    for (const Table& p : proxies) {
      std::string name = text(p, "name");
      if (name.empty()) return fail(0, "a proxy without a name");
      if (!names.insert(name).second) return fail(0, "proxy " + name + " is defined twice");
      long long local = number(p, "localPort", 0);
      if (local < 0 || local > 65535) return fail(0, "localPort out of range");
      if (text(p, "type") == "http" && text(p, "subdomain").empty())
        return fail(0, "http proxy " + name + " needs a subdomain");
      // frpc joins localIP and localPort itself (brackets around an IPv6
      // address included): a bracketed localIP is dialled as [[::1]]:port,
      // and every request fails. Reported here, where the test sees it.
      std::string ip = text(p, "localIP");
      if (ip.find_first_of("[]") != std::string::npos)
        return fail(0, "dial tcp: address [" + ip + "]:" + std::to_string(local) +
                           ": missing port in address");
    }
    return true;
  }
};

}  // namespace

FrpcFile readFrpcFile(const std::string& text) {
  FrpcFile out;
  // Searches the raw text, comments and strings included, because the template step comes before
  // any TOML is read.
  size_t action = text.find("{{");
  if (action != std::string::npos) {
    out.error = "template: the file holds an action at byte " + std::to_string(action);
    return out;
  }
  if (!validUTF8(text)) {
    out.error = "toml: invalid UTF-8";
    return out;
  }
  Reader r;
  size_t n = 0, at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string l = text.substr(at, nl - at);
    // Accepts CRLF line ends; a '\r' elsewhere in the line stays for the parser to judge.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!r.line(++n, l)) {
      out.error = "toml: " + r.error;
      return out;
    }
    // Without a final newline, nl is the text's size, so this steps past the end and stops the
    // loop.
    at = nl + 1;
  }
  if (!r.check()) {
    out.error = "invalid configuration: " + r.error.substr(r.error.find(": ") + 2);
    return out;
  }
  out.ok = true;
  out.json = tableJSON(r.top);
  // Drops the closing brace so that the proxies can be added as one more member. With no top-level
  // keys the comma is left out too, giving {"proxies": []}.
  out.json.pop_back();
  out.json += std::string(r.top.empty() ? "" : ", ") + "\"proxies\": [";
  for (size_t i = 0; i < r.proxies.size(); ++i)
    out.json += (i ? ", " : "") + tableJSON(r.proxies[i]);
  out.json += "]}";
  return out;
}
