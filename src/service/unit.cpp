// The systemd user unit behind a background tunnel.
#include "service/unit.h"

#include "base/printable.h"

#include "base/format.h"
#include "base/utf8.h"
#include "base/version.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "service/id.h"

namespace service {

namespace {

// systemdUnit fills the seven %s strictly in order, so a new one needs its value at the same place
// in that list. ExecStart and Environment have no quotes here because their values arrive quoted.
const char* const kUnitTemplate =
    "[Unit]\n"
    "Description=quorvelane tunnel %s (qv %s). Remove with: qv service uninstall %s\n"
    "\n"
    "[Service]\n"
    "ExecStart=%s\n"
    "Environment=%s\n"
    "Restart=on-failure\n"
    "RestartSec=60\n"
    "StandardOutput=append:%s\n"
    "StandardError=append:%s\n"
    "\n"
    "[Install]\n"
    "WantedBy=default.target\n";

// Whether a quoted word keeps "$" as it is or doubles it.
enum class Dollars { kKept, kDoubled };

// The text in double quotes with " and \ escaped, % doubled, and $ as
// `dollars` says.
std::string quoteWord(const std::string& text, Dollars dollars) {
  std::string out = "\"";
  for (char c : text) {
    // Each of these characters gets one more in front: a backslash before " and \, or a copy of
    // itself. With kDoubled, a$b%c"d becomes "a$$b%%c\"d". Going byte by byte is sound, as no byte
    // of a longer UTF-8 character equals an ASCII one.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%' || (dollars == Dollars::kDoubled && c == '$')) out += c;
    out += c;
  }
  return out + "\"";
}

// `shown` is the refused character as the message shows it, quoted.
base::Err refuse(const std::string& what, const std::string& text, const std::string& shown,
                 const char* why) {
  // The text may hold the very control character being refused, so it goes through printable;
  // `shown` comes already escaped.
  return base::fail(base::format("cannot install: %s %s holds %s, which %s",
                                 {what, base::printable(text), shown, why}));
}

}  // namespace

std::string unitName(const std::string& id) { return id + ".service"; }

base::Result<std::string> unitDir() {
  std::string config = platform::envOr("XDG_CONFIG_HOME");
  // The home directory is looked up only when needed, so a failure to find it does not matter
  // while XDG_CONFIG_HOME is set.
  if (config.empty()) {
    base::Result<std::string> user = platform::userHome();
    if (!user.ok()) return user.error();
    config = platform::joinPath(*user, ".config");
  }
  return platform::joinPath(platform::joinPath(config, "systemd"), "user");
}

std::string specifierEsc(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += c;
    out += c;
  }
  return out;
}

std::string unitQuote(const std::string& text) { return quoteWord(text, Dollars::kKept); }

std::string execArgQuote(const std::string& text) { return quoteWord(text, Dollars::kDoubled); }

std::string systemdUnit(const std::string& id, const std::string& exe,
                        const std::vector<std::string>& args, const std::string& homeDir,
                        const std::string& logPath, const std::string& frpcPath) {
  std::string line = unitQuote(exe);
  for (const std::string& a : args) line += " " + execArgQuote(a);
  // A log path is not unquoted by systemd, so blanks, quotes and backslashes stay as they are and
  // only % is doubled.
  std::string log = specifierEsc(logPath);
  std::string env = unitQuote("QV_HOME=" + homeDir);
  // The template has a single Environment line, so the second one is carried inside its value,
  // line break included.
  if (!frpcPath.empty()) env += "\nEnvironment=" + unitQuote("QV_FRPC=" + frpcPath);
  return base::format(kUnitTemplate, {specifierEsc(id), specifierEsc(base::version),
                                      specifierEsc(shortID(id)), line, env, log, log});
}

base::Err unitSafe(const std::string& what, const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t len;
    // Bytes that are not UTF-8 end up in the same branch as control characters, which quotes the
    // raw bytes, such as "\xff".
    long cp = base::decodeUTF8(text, i, &len);
    // systemd refuses a unit that holds a noncharacter as not UTF-8 clean.
    if (cp < 0x20 || cp == 0x7F)
      return refuse(what, text, base::format("%q", {text.substr(i, len)}),
                    "a systemd unit cannot carry");
    if (base::isNoncharacter(cp))
      return refuse(what, text, "\"" + base::runeEscape(cp) + "\"", "a systemd unit cannot carry");
    i += len;
  }
  return std::nullopt;
}

base::Err unitPathSafe(const std::string& what, const std::string& path) {
  // Checking the characters first means the message below can show the path without printable.
  if (base::Err err = unitSafe(what, path); err.failed()) return err;
  if (path.empty() || path[0] != '/')
    return base::fail(base::format(
        "cannot install: %s %s is not an absolute path, which a systemd unit needs", {what, path}));
  return std::nullopt;
}

base::Err unitProgramSafe(const std::string& what, const std::string& path) {
  if (base::Err err = unitPathSafe(what, path); err.failed()) return err;
  // Blanks and % are let through, since unitQuote deals with them. Only the first refused
  // character is reported: for /a$b/qv that is "$" at index 2.
  size_t at = path.find_first_of("\"'\\$");
  if (at == std::string::npos) return std::nullopt;
  return refuse(what, path, base::format("%q", {path.substr(at, 1)}),
                "systemd does not take in the path of the program a unit runs");
}

}  // namespace service
