// qv login: check a token with the service and keep it in config.json.
#include "account/account.h"
#include "api/call.h"
#include "cli/flags.h"
#include "cli/messages.h"
#include "cli/version.h"
#include "platform/console.h"

namespace {

// Length of the white-space character at s[i], or 0.
size_t spaceAt(const std::string& s, size_t i) {
  static const char* const wide[] = {"\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80",
                                     "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84",
                                     "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
                                     "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9",
                                     "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  char c = s[i];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (const char* w : wide) {
    std::string_view sv(w);
    if (s.compare(i, sv.size(), sv) == 0) return sv.size();
  }
  return 0;
}

}  // namespace

std::string trimSpace(const std::string& s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = spaceAt(s, begin);
    if (!n) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back over one UTF-8 character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t n = spaceAt(s, start);
    if (!n || start + n != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

void cmdLogin(const std::vector<std::string>& args) {
  FlagSet flags("login");
  flags.text("host", "", std::string("quorvelane URL (default ") + defaultHost + ")");
  std::vector<std::string> rest = flags.parse(args);
  if (rest.size() != 1) die("usage: qv login <token>   (create one at %s/dashboard)", defaultHost);

  config c = loadConfig();
  std::string host = flags.get("host");
  if (!host.empty()) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    c.Host = host;
  }
  c.Token = trimSpace(rest[0]);
  me account;
  if (Err err = callInto(c, "GET", "/api/v1/me", std::nullopt, account))
    die("login failed: %v", *err);
  saveConfig(c);
  platform::writeOut(
      format("Signed in as %s (account %s).\n", {account.Account.Email, account.Account.ID}));
}
