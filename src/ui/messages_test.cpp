#include "ui/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {

// Every message leaves through printable, whoever made it.
TEST(Messages, LogAndFailureTextsShowControlCharactersEscaped) {
  std::string log = logText("bad target x\x1b]0;title\x07y");
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_NE(log.find(" qv: bad target x\\x1b]0;title\\ay\n"), std::string::npos) << log;
  EXPECT_EQ(dieText("not a port: \x1b[31mRED"), "qv: not a port: \\x1b[31mRED\n");
}

}  // namespace ui
