// Message formatting for die, logf and the printed lines.
#include "base/format.h"

#include <cstdio>

#include "base/printable.h"

namespace base {

Arg::Arg(std::chrono::nanoseconds d) : text_(durationText(d)) {}

std::string durationText(std::chrono::nanoseconds d) {
  // The cast drops fractions, so 1.9 seconds print as 1s. 3725 seconds become 62 minutes and 5
  // seconds, then 1h2m5s.
  long long secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (secs < 60) return std::to_string(secs) + "s";
  long long mins = secs / 60;
  secs %= 60;
  if (mins < 60) return std::to_string(mins) + "m" + std::to_string(secs) + "s";
  return std::to_string(mins / 60) + "h" + std::to_string(mins % 60) + "m" + std::to_string(secs) +
         "s";
}

std::string format(std::string_view fmt, std::initializer_list<Arg> args) {
  std::string out;
  auto next = args.begin();
  // Only `fmt` is scanned for verbs, so a '%' inside an argument's text is printed as it is.
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%' || i + 1 == fmt.size()) {
      out += c;
      continue;
    }
    char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Every verb but %% takes one argument. Too few leave a mark in the text instead of a read
    // past the list's end; extra ones are ignored.
    if (next == args.end()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const Arg& a = *next++;
    switch (verb) {
      case 's':
      case 'v':
        out += a.text();
        break;
      case 'd':
        out += a.isInt() ? a.text() : "%!d(string=" + a.text() + ")";
        break;
      case 'q':
        out += quoteText(a.text());
        break;
      // An unknown verb still uses up its argument: %x with 42 gives "%!x(42)".
      default:
        out += std::string("%!") + verb + "(" + a.text() + ")";
    }
  }
  return out;
}

}  // namespace base
