#include "tunnel/stop_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "state/system_io.h"

namespace tunnel {

TEST(StopQueue, OneSlotAndWaits) {
  using namespace std::chrono;
  state::SystemClock clock;
  StopQueue q(clock);
  EXPECT_FALSE(q.take());
  q.post();
  q.post();  // dropped: the slot is full
  EXPECT_TRUE(q.take());
  EXPECT_FALSE(q.take());

  EXPECT_FALSE(q.waitFor(milliseconds(10)));
  std::thread t([&] {
    std::this_thread::sleep_for(milliseconds(50));
    q.post();
  });
  auto start = steady_clock::now();
  EXPECT_TRUE(q.waitFor(seconds(30)));  // ends on the notice, long before the delay
  EXPECT_LT(steady_clock::now() - start, seconds(10));
  t.join();
  EXPECT_FALSE(q.take());
}

}  // namespace tunnel
