/*
 * Checks both sides of Result: taking the value of a failed one ends the process with its message,
 * and a good one hands out its value.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace base {

TEST(ResultDeathTest, TheValueOfAnErrorEndsTheProgramWithItsMessage) {
  Result<std::string> failed(Error{"the disk is full"});
  EXPECT_DEATH((void)failed.value(), "the value of a failed result \\(the disk is full\\)");
  EXPECT_DEATH((void)*failed, "the disk is full");
  EXPECT_DEATH((void)failed->size(), "the disk is full");
  // The const overloads must end the program too.
  const Result<std::string>& same = failed;
  EXPECT_DEATH((void)same.value(), "the disk is full");
}

TEST(Result, AValueIsGivenAsItIs) {
  Result<std::string> good(std::string("yes"));
  EXPECT_EQ(good.value(), "yes");
  EXPECT_EQ(good->size(), 3U);
  // value() returns a reference, so this changes the string held inside.
  good.value() += "!";
  EXPECT_EQ(*good, "yes!");
}

}  // namespace base
