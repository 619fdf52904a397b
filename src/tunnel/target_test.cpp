#include "tunnel/target.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace tunnel {

namespace {

class TargetTest : public TempDir {
 protected:
  // The arguments as a row that declares the name flag gets them.
  base::Result<HTTPArgs> parseArgs(const std::vector<std::string>& args, bool inspect = false) {
    command::Command row;
    row.word = "http";
    row.usage = kTargetUsage;
    row.flags = {nameFlag()};
    if (inspect)
      for (const ui::Flag& f : inspectFlags()) row.flags.push_back(f);
    return parseHTTPArgs(command::Call{ctx(), row, "http", args});
  }
};

}  // namespace

TEST_F(TargetTest, Parse) {
  struct Case {
    std::string arg, host, port;
  };
  std::vector<Case> good = {
      {"3000", "127.0.0.1", "3000"},
      {"localhost:8080", "127.0.0.1", "8080"},
      {":8080", "127.0.0.1", "8080"},
      {"http://localhost:8080", "127.0.0.1", "8080"},
      {"http://:8080", "127.0.0.1", "8080"},
      {"https://192.168.1.5:443", "192.168.1.5", "443"},
      {"http://https://x:1", "x", "1"},
      {"https://http://x:1", "http://x", "1"},
      {"1", "127.0.0.1", "1"},
      {"65535", "127.0.0.1", "65535"},
      {"03000", "127.0.0.1", "03000"},
      {"+3000", "127.0.0.1", "+3000"},
      {"HTTP://LOCALHOST:1", "HTTP://LOCALHOST", "1"},
      {"[::1]:80", "[::1]", "80"},
  };
  for (const Case& c : good) {
    base::Result<Target> t = parseTarget(c.arg);
    ASSERT_TRUE(t.ok()) << c.arg;
    EXPECT_EQ(t->host, c.host) << c.arg;
    EXPECT_EQ(t->port, c.port) << c.arg;
  }
  for (std::string bad : {"localhost", "http://localhost", "0", "65536", "abc", "host:", "host:-5",
                          "host:80x", "-", "", "99999999999999999999", "+", "3 000"}) {
    base::Result<Target> t = parseTarget(bad);
    ASSERT_FALSE(t.ok()) << bad;
    EXPECT_EQ(t.error().msg, "not a port: " + bad);
  }
  EXPECT_EQ(parseTarget("localhost:3000")->text(), "127.0.0.1:3000");
}

TEST_F(TargetTest, ArgumentsAroundTheFlag) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--name=myapp", "3000"}, {"-name", "myapp", "3000"}, {"3000", "--name", "myapp"}}) {
    HTTPArgs a = parseArgs(args).value();
    EXPECT_EQ(a.name, "myapp");
    EXPECT_EQ(a.where.text(), "127.0.0.1:3000");
  }
  EXPECT_EQ(parseArgs({"--", "3000"})->where.port, "3000");
}

// Not one target is a usage error (its text comes from the row); a bad port
// is a failure with its own message.
TEST_F(TargetTest, BadArgumentsAreErrors) {
  using Kind = base::Error::Kind;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"3000", "4000"}, {"--name", "myapp", "3000", "--other"}}) {
    base::Result<HTTPArgs> a = parseArgs(args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().kind, Kind::kUsage) << args.size();
  }
  base::Result<HTTPArgs> port = parseArgs({"http:65536"});
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().kind, Kind::kFailure);
  EXPECT_EQ(port.error().msg, "not a port: http:65536");
}

// A flag after the target is still read; -h and a bad flag come back as the
// flag parser's errors, of their own kinds.
TEST_F(TargetTest, BadFlagsAreTheFlagParsersErrors) {
  base::Result<HTTPArgs> bad = parseArgs({"3000", "--bogus"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, base::Error::Kind::kBadFlag);
  EXPECT_EQ(bad.error().msg, "flag provided but not defined: -bogus");
  base::Result<HTTPArgs> help = parseArgs({"-h"});
  ASSERT_FALSE(help.ok());
  EXPECT_EQ(help.error().kind, base::Error::Kind::kHelp);
}

// --inspect in its forms, and --inspect-addr, which implies it and takes
// loopback addresses only; the service's row knows neither.
TEST_F(TargetTest, InspectFlags) {
  struct Case {
    std::vector<std::string> args;
    bool inspect;
    std::string host;
    int port;
    bool chosen;
  };
  std::vector<Case> cases = {
      {{"3000"}, false, "", 0, false},
      {{"3000", "--inspect"}, true, "127.0.0.1", 4040, false},
      {{"--inspect", "3000"}, true, "127.0.0.1", 4040, false},
      {{"3000", "--inspect=false"}, false, "", 0, false},
      {{"3000", "-inspect=true", "--inspect=0"}, false, "", 0, false},
      {{"3000", "--inspect-addr", "localhost:5000"}, true, "127.0.0.1", 5000, true},
      {{"3000", "--inspect-addr=[::1]:4041"}, true, "::1", 4041, true},
      {{"3000", "--inspect-addr=::1:4042"}, true, "::1", 4042, true},
  };
  for (const Case& c : cases) {
    HTTPArgs a = parseArgs(c.args, true).value();
    ASSERT_EQ(a.inspect.has_value(), c.inspect) << c.args.back();
    if (!c.inspect) continue;
    EXPECT_EQ(a.inspect->host, c.host);
    EXPECT_EQ(a.inspect->port, c.port);
    EXPECT_EQ(a.inspect->chosen, c.chosen);
  }
  for (const char* bad : {"0.0.0.0:4040", "192.168.1.2:4040", "127.0.0.2:4040", "localhost",
                          "localhost:0", "localhost:65536", "[::]:4040", "example.com:4040"}) {
    base::Result<HTTPArgs> a = parseArgs({"3000", "--inspect-addr", bad}, true);
    ASSERT_FALSE(a.ok()) << bad;
    EXPECT_NE(a.error().msg.find("--inspect-addr takes a loopback address"), std::string::npos);
  }
  base::Result<HTTPArgs> notBool = parseArgs({"3000", "--inspect=maybe"}, true);
  ASSERT_FALSE(notBool.ok());
  EXPECT_EQ(notBool.error().msg, "invalid boolean value \"maybe\" for -inspect: parse error");
  EXPECT_EQ(parseArgs({"3000", "--inspect"}).error().msg,
            "flag provided but not defined: -inspect");
}

}  // namespace tunnel
