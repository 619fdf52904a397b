// The contract of process.h, checked on every system (qv_tests and, under
// Wine, qv_win32_tests) through the system's shell: sh, or cmd where there
// is no sh. process_posix_test.cpp adds what only POSIX shows.
#include "platform/process.h"

#include <gtest/gtest.h>

namespace platform {

namespace {

// The system's shell and its flag for a command.
struct Shell {
  std::string program, flag;
};

Shell shell() {
  if (findProgram("sh").ok()) return {"sh", "-c"};
  return {"cmd", "/c"};
}

// A command in each shell's words.
struct Script {
  std::string sh, cmd;
};

std::string in(const Shell& s, const Script& script) {
  return s.program == "sh" ? script.sh : script.cmd;
}

std::string text(const ExitResult& r) { return r.failed() ? r->msg : "<nil>"; }

// The output without the line ends, which differ between the shells.
std::string lines(const std::string& out) {
  std::string kept;
  for (char c : out)
    if (c != '\r') kept += c;
  return kept;
}

}  // namespace

TEST(ProcessContract, ExitResults) {
  const Shell sh = shell();
  for (const auto& [script, want] : {std::pair<std::string, std::string>{"exit 0", "<nil>"},
                                     {"exit 3", "exit status 3"},
                                     {"exit 255", "exit status 255"}}) {
    auto p = Process::start(sh.program, {sh.flag, script});
    ASSERT_TRUE(p.ok()) << p.error().msg;
    EXPECT_EQ(text((*p)->wait()), want) << script;
    base::Result<ExitResult> ran = runToEnd(sh.program, {sh.flag, script}, Output::kDiscard);
    ASSERT_TRUE(ran.ok()) << ran.error().msg;
    EXPECT_EQ(text(*ran), want) << script;
  }
}

TEST(ProcessContract, RunForOutput) {
  const Shell sh = shell();
  struct Case {
    Script script;
    std::string out, err;
  } cases[] = {
      {{"echo Linger=no; echo noise >&2", "echo Linger=no& echo noise 1>&2"},
       "Linger=no\n",
       "<nil>"},
      {{"exit 0", "exit 0"}, "", "<nil>"},
      {{"echo partial; exit 3", "echo partial& exit 3"}, "", "exit status 3"},
  };
  for (const Case& c : cases) {
    std::string script = in(sh, c.script);
    base::Result<std::string> r = runForOutput(sh.program, {sh.flag, script});
    EXPECT_EQ(r.ok() ? "<nil>" : r.error().msg, c.err) << script;
    if (r.ok()) {
      EXPECT_EQ(lines(*r), c.out) << script;
    }
  }
}

TEST(ProcessContract, ProgramsNotOnTheSearchPath) {
  const std::string notFound = "executable file not found in ";
  auto started = Process::start("qv-no-such-program", {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().msg.rfind("exec qv-no-such-program: " + notFound, 0), 0u)
      << started.error().msg;
  for (const auto& failed : {runForOutput("qv-no-such-program", {}).err(),
                             runToEnd("qv-no-such-program", {}, Output::kDiscard).err()}) {
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed->msg.rfind("exec: \"qv-no-such-program\": " + notFound, 0), 0u) << failed->msg;
  }
  EXPECT_FALSE(findProgram("qv-no-such-program").ok());
}

}  // namespace platform
