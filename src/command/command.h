// A command's one declaration: the word that picks it, its lines in the
// listing of its level, its usage line, its flags, what it runs and the
// commands below it. The dispatcher walks these rows, and every usage text,
// flag listing and complaint about the command line is made from them.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "state/context.h"
#include "ui/flags.h"

namespace command {

using Args = std::vector<std::string>;
using ui::Flag;

// A line of a listing: words and arguments, and what they do (may be empty).
struct Line {
  std::string synopsis;
  std::string summary;
};

struct Command;

// What a command runs with: the run's context (settings, home, I/O), its
// own row, the words that chose it ("service install") and the arguments
// after them.
struct Call {
  state::Context& ctx;
  const Command& command;
  std::string words;
  Args args;
};

// A command's work. Its arguments not fitting is an error of kind kUsage,
// a bad flag kBadFlag and -h kHelp (ui/flags.h gives the last two): the
// dispatcher then writes the text that the row gives.
using Handler = base::Err (*)(const Call& call);

struct Command {
  std::string word;
  std::vector<std::string> aliases;  // other spellings, in no listing
  std::vector<Line> lines;           // its lines in its level's listing; none leaves it out
  std::string usage;                 // its arguments, as "usage: qv <words> <usage>" shows them
  std::vector<Flag> flags;
  Handler run = nullptr;             // none for a word that only chooses a sub-command
  std::vector<Command> subcommands;  // the level below, in the order its usage lists them
};

// The error of a command whose arguments do not fit its usage line.
inline base::Error badUsage() { return base::Error{"", base::Error::Kind::kUsage}; }

// The row of a level whose word or other spelling is `word`, compared byte
// for byte; null when none is.
const Command* findCommand(const std::vector<Command>& level, const std::string& word);

// A level's lines for the usage text: "  qv <synopsis>", then the summary
// from the 33rd column (or on the next line, from there, after a longer
// synopsis).
std::string commandListing(const std::vector<Command>& level);

// "usage: qv <words> <usage>". A command that only chooses a sub-command
// lists the first lines of its sub-commands, between " | ".
std::string usageLine(const std::string& words, const Command& command);

}  // namespace command
