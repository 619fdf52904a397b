/*
 * Checks each verb of the formatter, the mark left by a missing argument, and durations both
 * through an Arg and directly.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace base {

TEST(Format, Verbs) {
  Err none;
  Err some = Error{"abc"};
  EXPECT_EQ(format("%s|%d|%v|%v|%v", {"x", 42, some, none, Error{"e"}}), "x|42|abc|<nil>|e");
  EXPECT_EQ(format("100%% %q", {"a\"b\\c\n"}), "100% \"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(format("%s and %s", {"one"}), "one and %!s(MISSING)");
}

TEST(Format, Durations) {
  using namespace std::chrono;
  EXPECT_EQ(format("%s", {nanoseconds(seconds(1))}), "1s");
  EXPECT_EQ(format("%s", {nanoseconds(seconds(32))}), "32s");
  // 125 seconds are 2 whole minutes with 5 left over.
  EXPECT_EQ(durationText(seconds(125)), "2m5s");
}

}  // namespace base
