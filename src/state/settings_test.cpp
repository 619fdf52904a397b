#include "state/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace state {

// Each variable lands in its own field; unset and empty read as empty, and
// no other variable is taken.
TEST(Settings, EachVariableInItsField) {
  std::map<std::string, std::string> env = {{"QV_HOME", "/h"},     {"QV_HOST", "https://x.example"},
                                            {"QV_TOKEN", ""},      {"QV_FRPC", "/opt/frpc"},
                                            {"HOME", "/not/this"}, {"QV_home", "/nor/this"}};
  std::vector<std::string> asked;
  Lookup lookup = [&](const char* name) -> std::optional<std::string> {
    asked.emplace_back(name);
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  Settings s = readSettings(lookup);
  EXPECT_EQ(s.home, "/h");
  EXPECT_EQ(s.host, "https://x.example");
  EXPECT_EQ(s.token, "");
  EXPECT_EQ(s.frpc, "/opt/frpc");
  EXPECT_EQ(asked, (std::vector<std::string>{"QV_HOME", "QV_HOST", "QV_TOKEN", "QV_FRPC"}));
  env.clear();
  s = readSettings(lookup);
  EXPECT_EQ(s.home + s.host + s.token + s.frpc, "");
}

}  // namespace state
