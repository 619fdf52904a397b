// The rows of commands: finding a word, and the listings made from them.
#include "command/command.h"

#include <algorithm>

namespace command {

namespace {

// Where each summary starts; a longer synopsis has it on the next line.
constexpr size_t kSummaryColumn = 32;

}  // namespace

const Command* findCommand(const std::vector<Command>& level, const std::string& word) {
  for (const Command& c : level) {
    if (word == c.word) return &c;
    if (std::find(c.aliases.begin(), c.aliases.end(), word) != c.aliases.end()) return &c;
  }
  return nullptr;
}

std::string commandListing(const std::vector<Command>& level) {
  std::string out;
  for (const Command& c : level) {
    for (const Line& l : c.lines) {
      std::string line = "  qv " + l.synopsis;
      if (!l.summary.empty()) {
        line += line.size() < kSummaryColumn ? std::string(kSummaryColumn - line.size(), ' ')
                                             : "\n" + std::string(kSummaryColumn, ' ');
      }
      out += line + l.summary + "\n";
    }
  }
  return out;
}

std::string usageLine(const std::string& words, const Command& command) {
  std::string out = "usage: qv " + words + " " + command.usage;
  if (!command.usage.empty()) return out;
  const char* sep = "";
  for (const Command& sub : command.subcommands) {
    if (sub.lines.empty()) continue;
    out = out + sep + sub.lines[0].synopsis;
    sep = " | ";
  }
  return out;
}

}  // namespace command
