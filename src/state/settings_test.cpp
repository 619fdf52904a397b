#include "state/settings.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace state {

// Each variable lands in its own field; unset and empty read as empty.
TEST(Settings, EachVariableInItsField) {
  setenv("QV_HOME", "/h", 1);
  setenv("QV_HOST", "https://x.example", 1);
  setenv("QV_TOKEN", "", 1);
  setenv("QV_FRPC", "/opt/frpc", 1);
  Settings s = readSettings();
  EXPECT_EQ(s.home, "/h");
  EXPECT_EQ(s.host, "https://x.example");
  EXPECT_EQ(s.token, "");
  EXPECT_EQ(s.frpc, "/opt/frpc");
  for (const char* name : {"QV_HOME", "QV_HOST", "QV_TOKEN", "QV_FRPC"}) unsetenv(name);
  s = readSettings();
  EXPECT_EQ(s.home + s.host + s.token + s.frpc, "");
}

}  // namespace state
