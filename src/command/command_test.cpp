#include "command/command.h"

#include <gtest/gtest.h>

namespace command {

namespace {

base::Err nothing(const Call&) { return std::nullopt; }

// A level shaped like qv's own: a word with two lines, one with a synopsis
// longer than the summary column, one listed nowhere, and one that only
// chooses among sub-commands (one of them with a second spelling).
std::vector<Command> level() {
  Command run{"run",
              {"-r"},
              {{"run <x>", "run it"}, {"run <x> --y", "run it so"}},
              "<x>",
              {{"y", "", "the y"}, {"b", "dflt", "the b"}},
              nothing,
              {}};
  Command list{"list", {"ls"}, {{"list", ""}}, "", {}, nothing, {}};
  Command show{"show", {}, {{"show <id>", ""}}, "<id>", {}, nothing, {}};
  Command group{"group",     {}, {{"group list | show <id> with a long tail", "does group things"}},
                "",          {}, nullptr,
                {list, show}};
  Command hidden{"hidden", {}, {}, "", {}, nothing, {}};
  return {run, group, hidden};
}

}  // namespace

TEST(Command, FindsWordsAndOtherSpellings) {
  std::vector<Command> l = level();
  EXPECT_EQ(findCommand(l, "run"), &l[0]);
  EXPECT_EQ(findCommand(l, "-r"), &l[0]);
  EXPECT_EQ(findCommand(l, "hidden"), &l[2]);
  EXPECT_EQ(findCommand(l[1].subcommands, "ls"), &l[1].subcommands[0]);
  for (const char* word : {"Run", "", "list", "-R"})
    EXPECT_EQ(findCommand(l, word), nullptr) << word;
}

TEST(Command, Listings) {
  std::vector<Command> l = level();
  EXPECT_EQ(commandListing(l),
            "  qv run <x>                    run it\n"
            "  qv run <x> --y                run it so\n"
            "  qv group list | show <id> with a long tail\n"
            "                                does group things\n");
  EXPECT_EQ(usageLine("run", l[0]), "usage: qv run <x>");
  EXPECT_EQ(usageLine("group", l[1]), "usage: qv group list | show <id>");
  EXPECT_EQ(usageLine("group show", l[1].subcommands[1]), "usage: qv group show <id>");
  // Flags in name order, a default shown quoted.
  EXPECT_EQ(ui::flagListing("run", l[0].flags),
            "Usage of run:\n  -b string\n    \tthe b (default \"dflt\")\n"
            "  -y string\n    \tthe y\n");
  EXPECT_EQ(ui::flagListing("service install", {{"name", "", "one of your reserved names"}}),
            "Usage of service install:\n  -name string\n    \tone of your reserved names\n");
}

}  // namespace command
