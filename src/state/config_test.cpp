#include "state/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "cli/version.h"
#include "platform/fs.h"

namespace {

// A fresh home directory and a clean environment for each test.
class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-config-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("QV_HOME", dir_.c_str(), 1);
    unsetenv("QV_HOST");
    unsetenv("QV_TOKEN");
  }
  void TearDown() override {
    std::system(("rm -rf " + dir_).c_str());
    unsetenv("QV_HOME");
    unsetenv("QV_HOST");
    unsetenv("QV_TOKEN");
  }
  void writeConfig(const std::string& text) {
    ASSERT_FALSE(platform::writeFile(dir_ + "/config.json", text, 0600));
  }
  std::string readConfig() { return platform::readFile(dir_ + "/config.json").value(); }
  std::string dir_;
};

}  // namespace

TEST_F(ConfigTest, Defaults) {
  config c = loadConfig();
  EXPECT_EQ(c.Host, defaultHost);
  EXPECT_EQ(c.Token, "");
  setenv("QV_HOST", "", 1);
  setenv("QV_TOKEN", "", 1);
  EXPECT_EQ(loadConfig().Host, defaultHost);
  for (std::string bad : {"", "not json", "[]"}) {
    writeConfig(bad);
    EXPECT_EQ(loadConfig().Host, defaultHost) << bad;
  }
}

TEST_F(ConfigTest, FileAndEnvironment) {
  writeConfig(R"({"host":"https://a.example//","token":"t1","extra":1,"last_names":{"k":"v"}})");
  config c = loadConfig();
  EXPECT_EQ(c.Host, "https://a.example");
  EXPECT_EQ(c.Token, "t1");
  EXPECT_EQ(c.LastNames.at("k"), "v");

  setenv("QV_HOST", "http://127.0.0.1:9/", 1);
  setenv("QV_TOKEN", "t2", 1);
  c = loadConfig();
  EXPECT_EQ(c.Host, "http://127.0.0.1:9");
  EXPECT_EQ(c.Token, "t2");

  unsetenv("QV_HOST");
  writeConfig(R"({"host":5,"token":"t3"})");
  c = loadConfig();
  EXPECT_EQ(c.Host, defaultHost);
  EXPECT_EQ(c.Token, "t2");  // QV_TOKEN still wins
  unsetenv("QV_TOKEN");
  EXPECT_EQ(loadConfig().Token, "t3");
}

TEST_F(ConfigTest, SavedForm) {
  config c{"https://h", "", "", {}};
  saveConfig(c);
  EXPECT_EQ(readConfig(), "{\n  \"host\": \"https://h\",\n  \"token\": \"\"\n}");
  EXPECT_EQ(platform::fileMode(dir_ + "/config.json"), 0600);

  c = config{"https://h/<a>&", "tok&", "old", {{"b:2", "n2"}, {"127.0.0.1:3000", "<x>"}}};
  saveConfig(c);
  EXPECT_EQ(readConfig(),
            "{\n  \"host\": \"https://h/\\u003ca\\u003e\\u0026\",\n  \"token\": \"tok\\u0026\",\n"
            "  \"last_name\": \"old\",\n  \"last_names\": {\n    \"127.0.0.1:3000\": "
            "\"\\u003cx\\u003e\",\n"
            "    \"b:2\": \"n2\"\n  }\n}");
  config back = loadConfig();
  EXPECT_EQ(back.Host, c.Host);
  EXPECT_EQ(back.Token, c.Token);
  EXPECT_EQ(back.LastName, c.LastName);
  EXPECT_EQ(back.LastNames, c.LastNames);
}

TEST_F(ConfigTest, SaveCreatesHomeAndKeepsPermission) {
  std::string nested = dir_ + "/a/b";
  setenv("QV_HOME", nested.c_str(), 1);
  saveConfig(config{"https://h", "t", "", {}});
  EXPECT_EQ(platform::fileMode(nested), 0700);
  ASSERT_EQ(chmod((nested + "/config.json").c_str(), 0640), 0);
  saveConfig(config{"https://h", "t2", "", {}});
  EXPECT_EQ(platform::fileMode(nested + "/config.json"), 0640);
}

TEST_F(ConfigTest, ReadersNeverSeeATornFile) {
  // One writer saves over and over while readers load: every load must see
  // a whole file (one of the two tokens), never the defaults.
  saveConfig(config{"https://h", "first", "", {}});
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i)
      saveConfig(config{"https://h", i % 2 ? "first" : "second", "", {}});
    done = true;
  });
  int loads = 0;
  while (!done) {
    std::string token = loadConfig().Token;
    ASSERT_TRUE(token == "first" || token == "second") << "saw token '" << token << "'";
    ++loads;
  }
  writer.join();
  EXPECT_GT(loads, 0);
}
