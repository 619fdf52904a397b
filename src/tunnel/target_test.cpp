#include "tunnel/target.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tunnel {

TEST(Target, Parse) {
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

TEST(Target, ArgumentsAroundTheFlag) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--name=myapp", "3000"}, {"-name", "myapp", "3000"}, {"3000", "--name", "myapp"}}) {
    HTTPArgs a = parseHTTPArgs("http", args).value();
    EXPECT_EQ(a.name, "myapp");
    EXPECT_EQ(a.where.text(), "127.0.0.1:3000");
  }
  EXPECT_EQ(parseHTTPArgs("http", {"--", "3000"})->where.port, "3000");
}

TEST(Target, BadArgumentsAreErrors) {
  EXPECT_EQ(parseHTTPArgs("service install", {}).error().msg,
            "usage: qv service install <port | host:port> [--name myapp]");
  EXPECT_EQ(parseHTTPArgs("http", {"--name", "myapp", "3000", "--other"}).error().msg,
            "usage: qv http <port | host:port> [--name myapp]");
  EXPECT_EQ(parseHTTPArgs("http", {"http:65536"}).error().msg, "not a port: http:65536");
}

// A bad flag or -h ends the program from the flag parser.
// A flag after the target is still read; -h and a bad flag come back with
// the text and exit status that end the program.
TEST(Target, BadFlagsEndTheProgram) {
  base::Result<HTTPArgs> bad = parseHTTPArgs("http", {"3000", "--bogus"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().exitStatus, 2);
  EXPECT_TRUE(
      base::startsWith(bad.error().msg, "flag provided but not defined: -bogus\nUsage of http:\n"));
  base::Result<HTTPArgs> help = parseHTTPArgs("http", {"-h"});
  ASSERT_FALSE(help.ok());
  EXPECT_EQ(help.error().exitStatus, 0);
  EXPECT_TRUE(base::startsWith(help.error().msg, "Usage of http:\n"));
}

}  // namespace tunnel
