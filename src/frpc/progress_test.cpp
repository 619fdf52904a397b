#include "frpc/progress.h"

#include <gtest/gtest.h>

TEST(Progress, Text) {
  const std::uint64_t mib = 1 << 20;
  EXPECT_EQ(frpc::progressText(0, 15 * mib), "  0.0 MiB of 15.0 MiB (0%)");
  EXPECT_EQ(frpc::progressText(mib * 3 / 2, 15 * mib), "  1.5 MiB of 15.0 MiB (10%)");
  EXPECT_EQ(frpc::progressText(15 * mib - 1, 15 * mib), "  15.0 MiB of 15.0 MiB (99%)");
  EXPECT_EQ(frpc::progressText(15 * mib, 15 * mib), "  15.0 MiB of 15.0 MiB (100%)");
  // A server that sends more than it announced, and one that announces nothing.
  EXPECT_EQ(frpc::progressText(16 * mib, 15 * mib), "  16.0 MiB of 15.0 MiB (100%)");
  EXPECT_EQ(frpc::progressText(5 * mib, -1), "  5.0 MiB");
  EXPECT_EQ(frpc::progressText(5 * mib, 0), "  5.0 MiB");
}
