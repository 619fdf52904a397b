// Text that came from outside (the service's replies, the command line,
// paths), made safe to show: on a terminal, in a log file or on a comment
// line of a file, bare or in double quotes (%q).
#pragma once

#include <string>
#include <string_view>

namespace base {

// What a control character turns into.
enum class Controls {
  // C0 controls, DEL and C1 controls are written as escapes, as %q writes
  // them: "\x1b", "\n", "\x7f", "\u009b". For the terminal and the log.
  kEscape,
  // C0 controls and DEL become a space; everything else is kept. For a
  // TOML comment line, which forbids exactly those.
  kSpace,
};

// The text with its control characters replaced as `controls` says, and
// bytes that are not UTF-8 replaced by U+FFFD. Any other text comes out
// byte for byte as it went in.
std::string printable(std::string_view text, Controls controls = Controls::kEscape);

// A double-quoted text with quotes, backslashes and unprintable characters
// escaped by backslashes (what %q prints): "a\"b", "\n", "\xff" for a byte
// that is not UTF-8, "\u2028".
std::string quoteText(std::string_view s);

// The backslash escape of a code point as %q writes it: "\a", "\n", "\x1b",
// "\u0085", "\U000e0001".
std::string runeEscape(long cp);

}  // namespace base
