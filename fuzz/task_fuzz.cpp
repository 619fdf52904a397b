// The scheduled task: service::xmlEsc reads back through an XML reader's
// five entities, service::serviceID gives a clean id, service::psQuote
// reads back by PowerShell's doubling, and service::windowsTask gives
// UTF-16LE whose XML has the template's elements only, with the program's
// command line reading back by the C runtime's rules when cmd.exe has
// nothing to act on. The input is cut into texts at NUL bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "service/id.h"
#include "service/task.h"
#include "windows_args.h"

namespace {

// XML character data back to text (the entities xmlEsc writes, and &apos;).
std::string xmlUnescape(const std::string& s) {
  static const std::pair<const char*, char> entities[] = {
      {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    bool known = false;
    for (const auto& [name, c] : entities) {
      if (s.compare(i, std::string(name).size(), name) == 0) {
        out += c;
        i += std::string(name).size();
        known = true;
        break;
      }
    }
    FUZZ_CHECK(known);
  }
  return out;
}

// UTF-16LE with its byte-order mark back to UTF-8; every unit pairs up.
std::string fromUTF16LE(const std::string& b) {
  FUZZ_CHECK(b.size() >= 2 && b.size() % 2 == 0);
  FUZZ_CHECK(b.compare(0, 2, "\xFF\xFE") == 0);
  std::string out;
  for (size_t i = 2; i < b.size(); i += 2) {
    long u = static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8;
    if (u >= 0xD800 && u <= 0xDBFF) {
      FUZZ_CHECK(i + 4 <= b.size());
      long lo = static_cast<unsigned char>(b[i + 2]) | static_cast<unsigned char>(b[i + 3]) << 8;
      FUZZ_CHECK(lo >= 0xDC00 && lo <= 0xDFFF);
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else {
      FUZZ_CHECK(!(u >= 0xDC00 && u <= 0xDFFF));
    }
    base::appendUTF8(out, u);
  }
  return out;
}

std::string psUnquote(const std::string& s) {
  static const char* const quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    base::decodeUTF8(s, i, &len);
    std::string ch = s.substr(i, len);
    out += ch;
    i += len;
    for (const char* q : quotes) {
      if (ch == q) {
        FUZZ_CHECK(s.compare(i, len, ch) == 0);
        i += len;
      }
    }
  }
  return out;
}

size_t count(const std::string& s, char c) { return std::count(s.begin(), s.end(), c); }

std::string between(const std::string& s, const std::string& open, const std::string& close) {
  size_t a = s.find(open);
  FUZZ_CHECK(a != std::string::npos);
  a += open.size();
  size_t b = s.find(close, a);
  FUZZ_CHECK(b != std::string::npos);
  return s.substr(a, b - a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = fuzz::bytes(data, size);

  std::string esc = service::xmlEsc(text);
  FUZZ_CHECK(esc.find_first_of("<>\"") == std::string::npos);
  FUZZ_CHECK(fuzz::validUTF8(esc));
  FUZZ_CHECK(xmlUnescape(esc) == fuzz::sanitized(text));
  FUZZ_CHECK(psUnquote(service::psQuote(text)) == text);

  std::vector<std::string> f = fuzz::fields(text);
  std::string host = fuzz::field(f, 0), port = fuzz::field(f, 1), name = fuzz::field(f, 2);
  std::string id = service::serviceID(host, port, name);
  FUZZ_CHECK(id.rfind("qv-", 0) == 0);
  std::string rest = service::shortID(id);
  FUZZ_CHECK(rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos);
  FUZZ_CHECK(rest.empty() || (rest.front() != '-' && rest.back() != '-'));

  std::string exe = fuzz::field(f, 3), home = fuzz::field(f, 4), logDir = fuzz::field(f, 5);
  std::string frpc = fuzz::field(f, 6);  // QV_FRPC at install; empty when not set
  std::vector<std::string> args = {"http", host + ":" + port, "--name", name};
  std::string xml = fromUTF16LE(service::windowsTask(id, exe, args, home, logDir, frpc));
  // Only the template's markup: outside text never adds an element.
  std::string plain =
      fromUTF16LE(service::windowsTask("qv-3000", "qv.exe", {"http", "3000"}, "C:\\h", "C:\\l"));
  FUZZ_CHECK(count(xml, '<') == count(plain, '<'));
  FUZZ_CHECK(count(xml, '>') == count(plain, '>'));

  // The Arguments element: cmd.exe's line. When nothing in it is a
  // character cmd.exe acts on, the program's part reads back.
  std::string cmd = xmlUnescape(between(xml, "<Arguments>", "</Arguments>"));
  FUZZ_CHECK(cmd.rfind("/d /c \"set QV_HOME=", 0) == 0);
  bool safe = true;
  for (const std::string& t : {exe, home, logDir, host, port, name, frpc})
    if (service::cmdSafe("x", t).failed() || t.find_first_of("\r\n") != std::string::npos)
      safe = false;
  if (safe && fuzz::validUTF8(text)) {
    size_t amp = cmd.find("&& ");
    size_t redirect = cmd.rfind(" >> ");
    FUZZ_CHECK(amp != std::string::npos && redirect != std::string::npos && amp < redirect);
    if (!frpc.empty()) {
      // QV_FRPC is set the way QV_HOME is, before the program.
      std::string set = "set QV_FRPC=" + frpc + "&& ";
      FUZZ_CHECK(cmd.compare(amp + 3, set.size(), set) == 0);
      amp += set.size();
    }
    std::vector<std::string> want = {exe};
    want.insert(want.end(), args.begin(), args.end());
    bool expectBack = true;
    for (const std::string& w : want) expectBack = expectBack && testing_support::winQuoteKeeps(w);
    if (expectBack) {
      FUZZ_CHECK(testing_support::parseWindowsArgs(cmd.substr(amp + 3, redirect - amp - 3)) ==
                 want);
    }
  }
  return 0;
}
