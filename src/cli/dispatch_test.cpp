#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/version.h"
#include "fake_io.h"
#include "temp_dir.h"

namespace cli {

namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(QV_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* const kHTTPListing =
    "Usage of http:\n"
    "  -inspect\n    \trecord the requests and show them at a local address\n"
    "  -inspect-addr string\n    \twhere the inspector listens, a loopback HOST:PORT "
    "(implies --inspect)\n"
    "  -name string\n    \tone of your reserved names\n";

const char* const kHTTPUsage = "qv: usage: qv http <port | host:port> [--name myapp]\n";

struct Row {
  std::vector<std::string> args;  // after "qv"
  int status;
  std::string out, err;  // "USAGE" stands for the usage text
};

using DispatchTest = TempDir;

}  // namespace

// What each command line gives: the exit status and the exact bytes on
// standard output and standard error, before any request goes out.
TEST_F(DispatchTest, CommandLines) {
  const std::string listing = kHTTPListing;
  const Row rows[] = {
      {{}, 2, "USAGE", ""},
      {{"help"}, 0, "USAGE", ""},
      {{"-h"}, 0, "USAGE", ""},
      {{"--help"}, 0, "USAGE", ""},
      {{"Help"}, 2, "", "USAGE"},
      {{"-H"}, 2, "", "USAGE"},
      {{"HTTP"}, 2, "", "USAGE"},
      {{""}, 2, "", "USAGE"},
      {{"version"}, 0, "VERSION", ""},
      {{"-v"}, 0, "VERSION", ""},
      {{"--version"}, 0, "VERSION", ""},
      {{"http", "-h"}, 0, "", listing},
      {{"http", "3000", "--bogus"}, 2, "", "flag provided but not defined: -bogus\n" + listing},
      {{"http", "-5"}, 2, "", "flag provided but not defined: -5\n" + listing},
      {{"http", "3000", "--name"}, 2, "", "flag needs an argument: -name\n" + listing},
      {{"http", "---name", "x"}, 2, "", "bad flag syntax: ---name\n" + listing},
      {{"http", "localhost"}, 1, "", "qv: not a port: localhost\n"},
      {{"http", "http://localhost"}, 1, "", "qv: not a port: http://localhost\n"},
      {{"http", "host:80x"}, 1, "", "qv: not a port: host:80x\n"},
      {{"http", "65536"}, 1, "", "qv: not a port: 65536\n"},
      {{"http", "-"}, 1, "", "qv: not a port: -\n"},
      // Typed text is shown, never obeyed: its control characters come out
      // escaped.
      {{"http", "\x1b[31mRED"}, 1, "", "qv: not a port: \\x1b[31mRED\n"},
      {{"http", "3000", "--\x1b]0;x\x07"},
       2,
       "",
       "flag provided but not defined: -\\x1b]0;x\\a\n" + listing},
      {{"http"}, 1, "", kHTTPUsage},
      {{"http", "3000", "4000"}, 1, "", kHTTPUsage},
      {{"http", "--name", "myapp", "3000", "--other"}, 1, "", kHTTPUsage},
      {{"service", "bogus"}, 1, "", "qv: unknown: qv service bogus\n"},
      {{"service", "\x1b[2J"}, 1, "", "qv: unknown: qv service \\x1b[2J\n"},
  };
  const std::string usage = golden("usage.txt");
  const std::string version =
      std::string("qv ") + base::version + " (frpc " + base::frpVersion + ")\n";
  for (const Row& row : rows) {
    std::vector<std::string> args = {"qv"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    fake::Run run(state::Settings{dir_ + "/home", "", "", ""});
    int status = dispatch(run.ctx, args);
    auto expand = [&](const std::string& s) {
      return s == "USAGE" ? usage : s == "VERSION" ? version : s;
    };
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(run.out.text(), expand(row.out));
    EXPECT_EQ(run.err.text(), expand(row.err));
    // None of these gets as far as the service, a tool or the home.
    EXPECT_TRUE(run.network.requests.empty());
    EXPECT_TRUE(run.processes.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/home"));
  }
}

// A command's failure leaves dispatch as its text on standard error and
// status 1; a command that reports its failure itself gets no second line.
TEST_F(DispatchTest, FailuresBecomeOneLineAndStatusOne) {
  fake::Run run(state::Settings{dir_, "", "", ""});
  EXPECT_EQ(dispatch(run.ctx, {"qv", "status"}), 1);
  EXPECT_EQ(run.out.text(), "");
  EXPECT_EQ(run.err.text().rfind("qv: ", 0), 0u) << run.err.text();
  EXPECT_EQ(run.err.text().find('\n'), run.err.text().size() - 1) << run.err.text();

  // The service's words reach the terminal escaped.
  fake::Run refused(state::Settings{dir_, "", "t", ""});
  refused.network.replies["GET /api/v1/me"].push_back(
      fake::reply(401, R"({"error":"unauthorized","detail":"token \u001b[31mrevoked"})"));
  EXPECT_EQ(dispatch(refused.ctx, {"qv", "status"}), 1);
  EXPECT_EQ(refused.err.text().find('\x1b'), std::string::npos) << refused.err.text();
  EXPECT_NE(refused.err.text().find("\\x1b[31mrevoked"), std::string::npos) << refused.err.text();
}

}  // namespace cli
