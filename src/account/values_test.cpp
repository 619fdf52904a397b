/*
 * Pins the printed forms of numbers, JSON values and byte counts, including the null pointer and
 * JSON null. The tables compare whole strings, so a change in rounding, padding or exponent style
 * shows up here.
 */
#include "account/values.h"

#include <gtest/gtest.h>

namespace account {

TEST(Values, NumberText) {
  struct Case {
    double in;
    std::string out;
  };
  // Neighbours straddle both switches to exponent form: 999999 against 1e6, and 0.0001 against
  // 0.00001.
  std::vector<Case> cases = {
      {3, "3"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-7, "-7"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {5e15, "5e+15"},
      {123.456, "123.456"},
  };
  for (const Case& c : cases) EXPECT_EQ(numberText(c.in), c.out) << c.in;
}

TEST(Values, ValueTextAndHuman) {
  json::Value n = 3.0, t = "lots", b = true, null;
  EXPECT_EQ(valueText(&n), "3");
  EXPECT_EQ(valueText(&t), "lots");
  EXPECT_EQ(valueText(&b), "true");
  EXPECT_EQ(valueText(&null), "<nil>");
  EXPECT_EQ(valueText(nullptr), "<nil>");

  struct Case {
    json::Value in;
    std::string out;
  };
  // The unit is chosen before rounding, so 999999 becomes 999.999 KB and prints as "1000.0 KB".
  std::vector<Case> cases = {
      {0.0, "0.0 B"},      {999.0, "999.0 B"},      {1000.0, "1.0 KB"},
      {1536.0, "1.5 KB"},  {999999.0, "1000.0 KB"}, {5e15, "5000.0 TB"},
      {-1.0, "unlimited"}, {"10 GB", "10 GB"},      {json::Value(), "<nil>"},
  };
  for (const Case& c : cases) EXPECT_EQ(byteCountText(&c.in), c.out) << c.in.dump();
  EXPECT_EQ(byteCountText(nullptr), "<nil>");
}

}  // namespace account
