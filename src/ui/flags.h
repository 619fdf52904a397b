// A small command-line flag parser for the text flags that a command's row
// declares (command/command.h). Flags take one or two dashes and their value
// after "=" or as the next argument; parsing stops at the first argument
// that is not a flag (or a lone "-"), and "--" stops it and is dropped. A
// bad flag comes back as an error of kind kBadFlag holding the complaint,
// -h/-help as kHelp: the dispatcher adds the row's flag listing and ends
// the program with exit status 2 or 0.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/result.h"

namespace ui {

// A flag: its name (without dashes), default value and help text. A
// boolean flag takes no argument of its own: -x sets it, -x=false clears it
// (1, t, T, TRUE, true, True and their opposites 0, f, F, FALSE, false,
// False), and get() gives "true" or "false".
struct Flag {
  std::string name;
  std::string def;
  std::string help;
  bool boolean = false;
};

// The flag listing: "Usage of <words>:", then for each flag in name order
// "  -<name> string" (a boolean flag: "  -<name>") and a tab-indented help
// line (with its default, if any, a boolean's only when true).
std::string flagListing(const std::string& words, const std::vector<Flag>& flags);

class FlagSet {
 public:
  // The flags with their default values.
  explicit FlagSet(const std::vector<Flag>& flags);

  // The flag's current value.
  const std::string& get(const std::string& flag) const;

  // Whether the set declares the flag.
  bool has(const std::string& flag) const { return values_.count(flag) != 0; }

  enum class Outcome { kOk, kHelp, kError };
  struct Parsed {
    Outcome outcome = Outcome::kOk;
    std::string error;              // the error line, without line feed
    std::vector<std::string> rest;  // arguments from the first non-flag on
  };

  // Parses without side effects beyond setting flag values.
  Parsed tryParse(const std::vector<std::string>& args);

  // Parses and gives the remaining arguments, or for -h and a bad flag the
  // error that the header above names.
  base::Result<std::vector<std::string>> parse(const std::vector<std::string>& args);

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, bool> boolean_;
};

}  // namespace ui
