/*
 * Checks that logf and die escape control characters in their arguments before the text reaches
 * standard error.
 */
#include "ui/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {

// Every message leaves through printable, whoever made it.
TEST(Messages, LogShowsControlCharactersEscaped) {
  testing::internal::CaptureStderr();
  logf("bad target %s", "x\x1b]0;title\x07y");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  // The search starts at the space before "qv:", so the time stamp, which varies, plays no part.
  // Byte 7 shows as \a.
  EXPECT_NE(err.find(" qv: bad target x\\x1b]0;title\\ay\n"), std::string::npos) << err;
}

// die ends the process, so EXPECT_EXIT runs it in a child.
TEST(MessagesDeathTest, DieShowsControlCharactersEscaped) {
  EXPECT_EXIT(die("not a port: %s", "\x1b[31mRED"), testing::ExitedWithCode(1),
              "^qv: not a port: \\\\x1b\\[31mRED\n$");
}

}  // namespace ui
