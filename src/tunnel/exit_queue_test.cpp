#include "tunnel/exit_queue.h"

#include <gtest/gtest.h>

#include <future>

#include "state/system_io.h"

namespace tunnel {

using namespace std::chrono;

namespace {

std::string text(const base::Err& e) { return e.failed() ? e->msg : "<nil>"; }

}  // namespace

// The waiter thread's result, or a stop notice, ends the wait for the run;
// when both are there the stop notice is taken and the result stays.
TEST(ExitQueue, WaitsForTheExitOrAStop) {
  state::SystemClock clock;
  StopQueue stops(clock);
  {
    ExitQueue run(stops);
    std::promise<void> exited;
    run.startWaiter([f = exited.get_future().share()] {
      f.wait();
      return base::Err(base::fail("exit status 2"));
    });
    std::thread notice([&] {
      std::this_thread::sleep_for(milliseconds(20));
      stops.post();
    });
    base::Err result;
    EXPECT_EQ(run.waitOrStop(result), Woke::kStopped);  // the run is still going
    notice.join();
    EXPECT_FALSE(stops.take());  // the notice was taken

    exited.set_value();
    EXPECT_EQ(run.waitOrStop(result), Woke::kExited);
    EXPECT_EQ(text(result), "exit status 2");
  }  // joins the waiter

  ExitQueue run(stops);
  run.put(std::nullopt);
  stops.post();  // came while the run was starting
  base::Err result = base::fail("unset");
  EXPECT_EQ(run.waitOrStop(result), Woke::kStopped);
  EXPECT_EQ(run.waitOrStop(result), Woke::kExited);
  EXPECT_EQ(text(result), "<nil>");
}

// The wait with a limit ends on the result long before the limit, gives up
// at the limit, and leaves stop notices alone.
TEST(ExitQueue, WaitForLimit) {
  state::SystemClock clock;
  StopQueue stops(clock);
  ExitQueue run(stops);
  base::Err result;
  stops.post();
  EXPECT_EQ(run.waitFor(milliseconds(20), result), Woke::kTimedOut);
  EXPECT_TRUE(stops.take());

  run.startWaiter([] {
    std::this_thread::sleep_for(milliseconds(50));
    return base::Err(base::fail("signal: killed"));
  });
  auto start = steady_clock::now();
  EXPECT_EQ(run.waitFor(seconds(30), result), Woke::kExited);
  EXPECT_LT(steady_clock::now() - start, seconds(10));
  EXPECT_EQ(text(result), "signal: killed");
  EXPECT_EQ(run.waitFor(milliseconds(10), result), Woke::kTimedOut);  // taken
}

// One slot, filled once per run: a later result is dropped and the slot
// stays empty once taken.
TEST(ExitQueue, OneResultPerRun) {
  state::SystemClock clock;
  StopQueue stops(clock);
  ExitQueue run(stops);
  run.put(base::fail("exit status 1"));
  run.put(base::fail("exit status 9"));
  EXPECT_EQ(text(run.wait()), "exit status 1");
  base::Err result;
  EXPECT_EQ(run.waitFor(milliseconds(10), result), Woke::kTimedOut);
  // The stop queue's own wait still works beside it.
  stops.post();
  EXPECT_TRUE(stops.waitFor(seconds(30)));
}

}  // namespace tunnel
