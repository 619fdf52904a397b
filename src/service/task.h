// The scheduled task behind a background tunnel: its name, how its command
// line is quoted, and the exact bytes of its definition (XML, UTF-16LE with
// a byte-order mark) that schtasks /Create /XML reads.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace service {

// The task's name in the Task Scheduler: \quorvelane\<id>.
std::string taskName(const std::string& id);

// The folder all tasks of this program live in.
extern const char* const kTaskFolder;

// The text with ", &, < and > replaced by XML entities; invalid UTF-8 bytes
// become U+FFFD.
std::string xmlEsc(const std::string& text);

// A text inside single quotes for PowerShell: each single quote doubled.
std::string psQuote(const std::string& text);

// The task definition: at log-on, cmd.exe sets QV_HOME to homeDir (and
// QV_FRPC to frpcPath, when it is not empty) and runs exe with args,
// appending all output to logDir\<id>.log. The log path is joined by
// Windows rules so that the bytes are the same on every system.
std::string windowsTask(const std::string& id, const std::string& exe,
                        const std::vector<std::string>& args, const std::string& homeDir,
                        const std::string& logDirectory, const std::string& frpcPath = "");

// cmd.exe reads the task's argument string and acts on & | < > ^ % and a
// stray double quote wherever they stand: an error naming `what` when
// `text` holds one of them.
base::Err cmdSafe(const std::string& what, const std::string& text);

// XML 1.0 can't carry control characters other than tab (a carriage
// return comes back as a line feed), nor U+FFFE and U+FFFF; the other
// Unicode noncharacters are refused as well: an error naming `what` when
// `text` holds one.
base::Err taskSafe(const std::string& what, const std::string& text);

// The task runs in a working folder of the Task Scheduler's choosing: a
// path it is given must be absolute (C:\x or \\server\share\x); an error
// naming `what` otherwise (x, \x and C:x depend on where the task starts).
base::Err taskPathSafe(const std::string& what, const std::string& path);

}  // namespace service
