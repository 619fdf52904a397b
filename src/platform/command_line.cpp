// Quoting arguments into a Windows command line.
#include "platform/command_line.h"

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

}  // namespace platform
