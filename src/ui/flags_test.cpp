/*
 * Checks the flag parser through tryParse, parse and the flag listing. A table of command lines
 * pins down where parsing stops, which value a flag ends up with and the exact error text. The
 * later tests go through parse, which turns the same outcomes into errors of a kind and escapes
 * the message. The last one reuses a single set across calls, so its steps depend on their order.
 */
#include "ui/flags.h"

#include <gtest/gtest.h>

namespace ui {

namespace {

// With an empty default, a case that never sets the flag expects "" from get.
FlagSet nameSet() { return FlagSet({{"name", "", "one of your reserved names"}}); }

}  // namespace

TEST(Flags, Parsing) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string name;
    std::vector<std::string> rest;
    std::string error;
  };
  using O = FlagSet::Outcome;
  std::vector<Case> cases = {
      {{"--name", "a", "3000"}, O::kOk, "a", {"3000"}, ""},
      {{"-name=b", "x", "-y"}, O::kOk, "b", {"x", "-y"}, ""},
      {{"--name=a", "-name", "c"}, O::kOk, "c", {}, ""},
      {{"--name", "-dash"}, O::kOk, "-dash", {}, ""},
      {{"--", "--name", "x"}, O::kOk, "", {"--name", "x"}, ""},
      {{"-", "x"}, O::kOk, "", {"-", "x"}, ""},
      {{"--name="}, O::kOk, "", {}, ""},
      {{"-h"}, O::kHelp, "", {}, ""},
      {{"--help=1"}, O::kHelp, "", {}, ""},
      {{"--bogus"}, O::kError, "", {}, "flag provided but not defined: -bogus"},
      {{"-5"}, O::kError, "", {}, "flag provided but not defined: -5"},
      {{"---name"}, O::kError, "", {}, "bad flag syntax: ---name"},
      {{"-=x"}, O::kError, "", {}, "bad flag syntax: -=x"},
      {{"--name"}, O::kError, "", {}, "flag needs an argument: -name"},
  };
  for (const Case& c : cases) {
    // A fresh set for each case, since values outlast a parse and would leak into the next one.
    FlagSet f = nameSet();
    FlagSet::Parsed p = f.tryParse(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(p.outcome, c.outcome);
    EXPECT_EQ(p.error, c.error);
    // After help or an error only the outcome and message are compared; the table's empty name and
    // rest are placeholders there.
    if (c.outcome == O::kOk) {
      EXPECT_EQ(f.get("name"), c.name);
      EXPECT_EQ(p.rest, c.rest);
    }
  }
}

// -h and a bad flag come back as errors of their own kinds, for the
// dispatcher to turn into the flag listing and an exit status.
TEST(Flags, HelpAndBadFlagAreErrorsOfTheirKinds) {
  FlagSet help = nameSet();
  base::Result<std::vector<std::string>> h = help.parse({"-h", "3000"});
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().kind, base::Error::Kind::kHelp);

  FlagSet bad = nameSet();
  base::Result<std::vector<std::string>> b = bad.parse({"--bogus"});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().kind, base::Error::Kind::kBadFlag);
  EXPECT_EQ(b.error().msg, "flag provided but not defined: -bogus");

  // The complaint quotes the command line, with its control characters escaped.
  for (const char* arg : {"--\x1b[31mRED", "-=\x1b]0;x\a", "--\x1b[2J=1"}) {
    // The first and third arguments fail as undeclared flags, the third with its name cut at "=";
    // the second fails as bad syntax. So both messages that quote an argument are covered.
    FlagSet set = nameSet();
    base::Result<std::vector<std::string>> r = set.parse({arg});
    ASSERT_FALSE(r.ok()) << arg;
    EXPECT_EQ(r.error().msg.find('\x1b'), std::string::npos) << r.error().msg;
    // The C++ literal stands for the four visible characters \x1b, which replace the single escape
    // byte.
    EXPECT_NE(r.error().msg.find("\\x1b"), std::string::npos) << r.error().msg;
  }

  FlagSet good = nameSet();
  base::Result<std::vector<std::string>> g = good.parse({"--name", "a", "3000"});
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(*g, std::vector<std::string>{"3000"});
}

TEST(Flags, BooleanFlagsTakeNoArgument) {
  std::vector<Flag> flags = {{"name", "", "a name"}, {"on", "", "a switch", true}};
  FlagSet f(flags);
  EXPECT_EQ(f.get("on"), "false");
  // "3000" is left over, not taken as the flag's value.
  EXPECT_EQ(*f.parse({"--on", "3000"}), std::vector<std::string>{"3000"});
  EXPECT_EQ(f.get("on"), "true");
  EXPECT_EQ(*f.parse({"-on=F"}), std::vector<std::string>{});
  EXPECT_EQ(f.get("on"), "false");
  // An "=" with nothing after it is an invalid boolean, not a bare "--on".
  base::Result<std::vector<std::string>> bad = f.parse({"--on="});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().msg, "invalid boolean value \"\" for -on: parse error");
  // Neither flag shows a default: the text one is empty and the boolean's is not true.
  EXPECT_EQ(flagListing("qv x", flags),
            "Usage of qv x:\n  -name string\n    \ta name\n  -on\n    \ta switch\n");
}

}  // namespace ui
