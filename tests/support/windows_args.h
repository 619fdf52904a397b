// A parser of Windows command lines by the C runtime's rules (as
// CommandLineToArgvW applies them to the arguments after the first), to
// check that quoting gives every argument back: for the unit tests and the
// fuzz targets.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> parseWindowsArgs(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            continue;
          }
          --i;  // the quote is seen again as a quote
        } else {
          arg.append(n, '\\');
          --i;
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      arg += c;
    }
    out.push_back(arg);
  }
  return out;
}

// Whether winQuote's output reads back as the argument: it leaves
// backslashes alone, so an argument with a double quote, or one that gets
// quoted and ends in a backslash, is outside what it promises.
inline bool winQuoteKeeps(const std::string& arg) {
  if (arg.find('"') != std::string::npos) return false;
  bool quoted = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
  return !(quoted && !arg.empty() && arg.back() == '\\');
}

}  // namespace testing_support
