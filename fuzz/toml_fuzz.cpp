// TOML quoting for frpc's configuration: what tunnel::toml writes, a TOML
// basic-string reader gives back (invalid UTF-8 as U+FFFD); and the whole
// file made of outside texts keeps its lines, holds no brace that frpc's
// template step could read, and reads back key by key.
#include <cstdint>
#include <string>
#include <vector>

#include "api/records.h"
#include "fuzz_support.h"
#include "state/config.h"
#include "toml_basic_string.h"
#include "tunnel/frpc_config.h"
#include "tunnel/target.h"

namespace {

std::string readBack(const std::string& quoted) {
  size_t end = 0;
  std::optional<std::string> v = testing_support::readTOMLBasicString(quoted, 0, &end);
  FUZZ_CHECK(v.has_value());
  FUZZ_CHECK(end == quoted.size());
  return *v;
}

// The value of the line "<key> = <value>" of the file.
std::string valueOf(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& l : lines)
    if (l.rfind(key + " = ", 0) == 0) return l.substr(key.size() + 3);
  fuzz::failed(key.c_str(), __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = fuzz::bytes(data, size);
  std::string quoted = tunnel::toml(text);
  FUZZ_CHECK(readBack(quoted) == fuzz::sanitized(text));
  FUZZ_CHECK(quoted.find_first_of("{}") == std::string::npos);
  std::string comment = tunnel::commentText(text);
  FUZZ_CHECK(fuzz::validUTF8(comment));
  FUZZ_CHECK(comment.find_first_of("{}") == std::string::npos);
  for (char c : comment) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);

  // The whole file, each outside text a field of the input.
  std::vector<std::string> f = fuzz::fields(text);
  state::Config c;
  c.token = fuzz::field(f, 0);
  api::Me me;
  me.frp.serverAddr = fuzz::field(f, 1);
  me.frp.authToken = fuzz::field(f, 2);
  me.frp.user = fuzz::field(f, 3);
  me.frp.protocol = fuzz::field(f, 4);
  me.frp.serverPort = static_cast<int64_t>(size) * 977 - 4000;
  api::NameResp name;
  name.name = fuzz::field(f, 5);
  name.url = fuzz::field(f, 6);
  base::Result<tunnel::Target> where = tunnel::parseTarget(fuzz::field(f, 7));
  if (!where.ok()) where = tunnel::parseTarget("3000");

  std::string file = tunnel::frpcConfigText(c, me, name, *where);
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = file.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(file.substr(at, nl - at));
  FUZZ_CHECK(at == file.size());
  FUZZ_CHECK(lines.size() == 18);  // no outside text starts a line of its own
  FUZZ_CHECK(fuzz::validUTF8(file));
  FUZZ_CHECK(file.find("{{") == std::string::npos);  // frpc would run it as a template action

  FUZZ_CHECK(readBack(valueOf(lines, "serverAddr")) == fuzz::sanitized(me.frp.serverAddr));
  FUZZ_CHECK(readBack(valueOf(lines, "auth.token")) == fuzz::sanitized(me.frp.authToken));
  FUZZ_CHECK(readBack(valueOf(lines, "user")) == fuzz::sanitized(me.frp.user));
  FUZZ_CHECK(readBack(valueOf(lines, "metadatas.token")) == fuzz::sanitized(c.token));
  FUZZ_CHECK(readBack(valueOf(lines, "transport.protocol")) == fuzz::sanitized(me.frp.protocol));
  FUZZ_CHECK(readBack(valueOf(lines, "name")) == fuzz::sanitized(name.name));
  FUZZ_CHECK(readBack(valueOf(lines, "subdomain")) == fuzz::sanitized(name.name));
  // The host goes in without the brackets of an IPv6 address.
  std::string host = where->host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  FUZZ_CHECK(readBack(valueOf(lines, "localIP")) == fuzz::sanitized(host));
  // The port is a TOML integer: decimal digits with an optional sign.
  std::string port = valueOf(lines, "localPort");
  FUZZ_CHECK(!port.empty());
  size_t digits = port[0] == '+' || port[0] == '-' ? 1 : 0;
  FUZZ_CHECK(port.size() > digits);
  FUZZ_CHECK(port.find_first_not_of("0123456789", digits) == std::string::npos);
  FUZZ_CHECK(port.size() - digits == 1 || port[digits] != '0');  // no leading zero
  return 0;
}
