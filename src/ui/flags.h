// A small command-line flag parser for named flag sets of text flags.
// Flags take one or two dashes and their value after "=" or as the next
// argument; parsing stops at the first argument that is not a flag (or a
// lone "-"), and "--" stops it and is dropped. A bad flag ends the
// program with an error line and the flag listing on standard error and
// exit status 2; -h/-help with the listing and exit status 0.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/result.h"

namespace ui {

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  // Defines a text flag with its default value and help text.
  void addText(const std::string& flag, const std::string& def, const std::string& help);

  // The flag's current value.
  const std::string& get(const std::string& flag) const;

  // The three-or-more-line listing: "Usage of <name>:" and each flag.
  std::string usage() const;

  enum class Outcome { Ok, Help, Error };
  struct Parsed {
    Outcome outcome = Outcome::Ok;
    std::string error;              // the error line, without line feed
    std::vector<std::string> rest;  // arguments from the first non-flag on
  };

  // Parses without side effects beyond setting flag values.
  Parsed tryParse(const std::vector<std::string>& args);

  // Parses and gives the remaining arguments, or for -h and a bad flag an
  // error that ends the program as the header above says.
  base::Result<std::vector<std::string>> parse(const std::vector<std::string>& args);

 private:
  struct Flag {
    std::string value;
    std::string def;
    std::string help;
  };
  std::string name_;
  std::map<std::string, Flag> flags_;
};

}  // namespace ui
