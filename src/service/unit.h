// The systemd user unit behind a background tunnel on Linux: where it
// lives, how its words are quoted, and its exact text.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace service {

// The unit's file name: <id>.service.
std::string unitName(const std::string& id);

// The directory of the user's own units: $XDG_CONFIG_HOME/systemd/user, or
// ~/.config/systemd/user when XDG_CONFIG_HOME is unset or empty.
base::Result<std::string> unitDir();

// A text with systemd's specifier character written as "%%".
std::string specifierEsc(const std::string& text);

// One word in double quotes as systemd unquotes it: " and \ behind a
// backslash, % doubled. For Environment= and the program of ExecStart=,
// which take no $ variables.
std::string unitQuote(const std::string& text);

// An argument of ExecStart=: unitQuote with $ doubled as well, so that no
// variable is expanded.
std::string execArgQuote(const std::string& text);

// The unit: at log-in the user's manager sets QV_HOME to homeDir (and
// QV_FRPC to frpcPath, when it is not empty) and runs exe with args,
// appending all output to logPath, and restarts it a minute after it fails.
std::string systemdUnit(const std::string& id, const std::string& exe,
                        const std::vector<std::string>& args, const std::string& homeDir,
                        const std::string& logPath, const std::string& frpcPath = "");

// An error naming `what` when `text` holds a character a unit cannot carry:
// a line break or another control character, a Unicode noncharacter, or
// bytes that are not UTF-8.
base::Err unitSafe(const std::string& what, const std::string& text);

// unitSafe, and an error when the path is not absolute (a unit's log files
// must be).
base::Err unitPathSafe(const std::string& what, const std::string& path);

// unitPathSafe, and an error when the path holds a quote, a backslash or a
// $: systemd refuses the first two in the program it runs and reads $ there
// differently from its arguments.
base::Err unitProgramSafe(const std::string& what, const std::string& path);

}  // namespace service
