// Quoting arguments into a Windows command line, and splitting one.
#include "platform/command_line.h"

#include <algorithm>

namespace platform {

std::string quoteArg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    size_t n = c == '"' ? backslashes * 2 + 1 : backslashes;
    out.append(n, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');  // they come before the closing quote
  out += '"';
  return out;
}

std::string winQuote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string commandLine(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += quoteArg(args[i]);
  }
  return out;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The program's name: to the closing double quote, or to the first blank.
std::string programName(const std::string& line, size_t& i) {
  size_t start = i;
  if (line[i] == '"') {
    size_t end = line.find('"', i + 1);
    if (end == std::string::npos) end = line.size();
    i = std::min(end + 1, line.size());
    return line.substr(start + 1, end - start - 1);
  }
  while (i < line.size() && !blank(line[i])) ++i;
  return line.substr(start, i - start);
}

// One argument after the program's name, from line[i] (not a blank) on.
std::string argument(const std::string& line, size_t& i) {
  std::string arg;
  bool quoted = false;
  while (i < line.size() && (quoted || !blank(line[i]))) {
    char c = line[i];
    if (c == '\\') {
      size_t n = std::min(line.find_first_not_of('\\', i), line.size()) - i;
      if (i + n < line.size() && line[i + n] == '"') {
        arg.append(n / 2, '\\');
        i += n;
        if (n % 2 == 1) {
          arg += '"';
          ++i;
        }
      } else {
        arg.append(n, '\\');
        i += n;
      }
    } else if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      arg += '"';
      quoted = false;
      i += 2;
    } else if (c == '"') {
      quoted = !quoted;
      ++i;
    } else {
      arg += c;
      ++i;
    }
  }
  return arg;
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> out;
  if (line.empty()) return out;
  size_t i = 0;
  out.push_back(programName(line, i));
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) return out;
    out.push_back(argument(line, i));
  }
}

}  // namespace platform
