// The flag parser: its parsing rules and messages.
#include "ui/flags.h"

#include <algorithm>

#include "base/printable.h"

namespace ui {

namespace {

// The value of a boolean flag's text, as "true" or "false"; empty for none.
std::string booleanText(const std::string& v) {
  // Only these exact spellings count: "yes" or "tRUE" falls through to the empty text, which
  // tryParse reports as an invalid value.
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return "true";
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return "false";
  return "";
}

}  // namespace

FlagSet::FlagSet(const std::vector<Flag>& flags) {
  for (const Flag& f : flags) {
    values_[f.name] = f.boolean ? (f.def.empty() ? "false" : booleanText(f.def)) : f.def;
    boolean_[f.name] = f.boolean;
  }
}

// Throws std::out_of_range for a flag the set does not declare; has() tells beforehand.
const std::string& FlagSet::get(const std::string& flag) const { return values_.at(flag); }

// Values are stored as the arguments are read, so a later one replaces an earlier one, and those
// set before an error stay set: "--name a --bogus" fails with name already "a".
FlagSet::Parsed FlagSet::tryParse(const std::vector<std::string>& args) {
  Parsed p;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // An empty argument, a lone "-" or a plain word ends the flags. i still points at it, so it
    // becomes the first of rest.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the flags and is dropped
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    // After at most two dashes are cut, "---name" leaves "-name" and "-=x" leaves "=x"; neither
    // can be a flag's name.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      p.outcome = Outcome::kError;
      p.error = "bad flag syntax: " + s;
      return p;
    }
    ++i;
    bool hasValue = false;
    std::string value;
    // Splits at the first "=" only, so "--name=a=b" gives the value "a=b". hasValue keeps
    // "--name=", an empty value, apart from "--name", which still needs one.
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto it = values_.find(name);
    if (it == values_.end()) {
      // Looked at only after the declared flags, so a set that declares its own "h" or "help" gets
      // that flag instead of the listing.
      if (name == "help" || name == "h") {
        p.outcome = Outcome::kHelp;
        return p;
      }
      p.outcome = Outcome::kError;
      p.error = "flag provided but not defined: -" + name;
      return p;
    }
    // A boolean never reaches for the next argument: "--on false" sets it to "true" and leaves
    // "false" as the first of rest.
    if (boolean_[name]) {
      std::string b = hasValue ? booleanText(value) : "true";
      if (b.empty()) {
        p.outcome = Outcome::kError;
        p.error =
            "invalid boolean value " + base::quoteText(value) + " for -" + name + ": parse error";
        return p;
      }
      it->second = b;
      continue;
    }
    // The next argument is taken whatever it looks like, even "-dash" or "--".
    if (!hasValue && i < args.size()) {
      value = args[i++];
      hasValue = true;
    }
    if (!hasValue) {
      p.outcome = Outcome::kError;
      p.error = "flag needs an argument: -" + name;
      return p;
    }
    it->second = value;
  }
  p.rest.assign(args.begin() + static_cast<long>(i), args.end());
  return p;
}

base::Result<std::vector<std::string>> FlagSet::parse(const std::vector<std::string>& args) {
  Parsed p = tryParse(args);
  switch (p.outcome) {
    case Outcome::kOk:
      break;
    case Outcome::kHelp:
      return base::Error{"", base::Error::Kind::kHelp};
    case Outcome::kError:
      // The complaint quotes the command line: the dispatcher prints it as it is.
      return base::Error{base::printable(p.error), base::Error::Kind::kBadFlag};
  }
  return p.rest;
}

std::string flagListing(const std::string& words, const std::vector<Flag>& flags) {
  std::vector<const Flag*> sorted;
  sorted.reserve(flags.size());
  for (const Flag& f : flags) sorted.push_back(&f);
  // Sorts pointers, so the caller's flags keep their order and no Flag is copied.
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = "Usage of " + words + ":\n";
  for (const Flag* f : sorted) {
    out += "  -" + f->name + (f->boolean ? "" : " string") + "\n    \t" + f->help;
    if (f->boolean) {
      if (booleanText(f->def) == "true") out += " (default true)";
    } else if (!f->def.empty()) {
      out += " (default " + base::quoteText(f->def) + ")";
    }
    out += "\n";
  }
  return out;
}

}  // namespace ui
