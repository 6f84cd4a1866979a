/*
 * Checks the virtual-time TestLoop, the Timer built on a loop, and the real RunLoop. On TestLoop
 * nothing runs until runUntilIdle() or advance() is called, so the tests can name exact times; the
 * RunLoop tests use real threads and short delays with a generous limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/run_loop.h"
#include "base/testing/test_loop.h"

namespace sorvane {
namespace {

TEST(TestLoop, RunsPostedCallbacksLaterAndInOrder) {
  TestLoop loop;
  std::vector<int> order;
  loop.post([&] {
    order.push_back(1);
    // Posted from inside a callback, so it queues behind 2, and runUntilIdle() still runs it.
    loop.post([&] { order.push_back(3); });
  });
  loop.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TestLoop, FiresTimersOnlyWhenVirtualTimePassesThemInDeadlineOrder) {
  TestLoop loop;
  std::vector<std::pair<int, long long>> fired;
  // The tag is captured by value because the parameter is gone by the time the timer fires.
  auto at = [&](int tag) { return [&, tag] { fired.emplace_back(tag, loop.elapsed().count()); }; };
  loop.startTimer(Millis(300), at(3));
  loop.startTimer(Millis(100), at(1));
  auto cancelled = loop.startTimer(Millis(200), at(2));
  loop.cancelTimer(cancelled);
  loop.advance(Millis(99));
  EXPECT_TRUE(fired.empty());
  loop.advance(Millis(1));
  loop.advance(Millis(500));
  // The second timer fires during the advance from 100 to 600, yet its callback reads 300: the
  // clock stops at each deadline on the way.
  EXPECT_EQ(fired, (std::vector<std::pair<int, long long>>{{1, 100}, {3, 300}}));
  EXPECT_EQ(loop.elapsed(), Millis(600));
}

TEST(TestLoop, TimerStartedByATimerFiresWithinTheSameAdvance) {
  TestLoop loop;
  int fired = 0;
  // The inner delay counts from the outer deadline, so it is due at 20, exactly where the advance
  // ends.
  loop.startTimer(Millis(10), [&] { loop.startTimer(Millis(10), [&] { ++fired; }); });
  loop.advance(Millis(20));
  EXPECT_EQ(fired, 1);
}

TEST(TestLoop, WallClockFollowsVirtualTime) {
  TestLoop loop;
  auto start = loop.wallNow();
  loop.advance(Millis(4 * 3600 * 1000));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(loop.wallNow() - start).count(), 4);
}

TEST(TestLoop, RunUntilIdleWaitsForBackgroundWorkAndResumesOnTheLoopThread) {
  TestLoop loop;
  std::thread::id workerThread, doneThread;
  loop.runInBackground([&] { workerThread = std::this_thread::get_id(); },
                       [&] { doneThread = std::this_thread::get_id(); });
  loop.runUntilIdle();
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_EQ(doneThread, std::this_thread::get_id());
}

TEST(Timer, RestartReplacesTheEarlierDeadlineAndDestructionCancels) {
  TestLoop loop;
  int fired = 0;
  {
    Timer timer(loop);
    timer.start(Millis(100), [&] { ++fired; });
    timer.start(Millis(300), [&] { fired += 10; });
    loop.advance(Millis(200));
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.isActive());
    loop.advance(Millis(100));
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(timer.isActive());
    // Left running on purpose, so that leaving the scope has to cancel it.
    timer.start(Millis(100), [&] { ++fired; });
  }
  loop.advance(Millis(1000));
  EXPECT_EQ(fired, 10);
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(RunLoop, AcceptsPostsFromOtherThreadsAndFiresRealTimers) {
  RunLoop loop;
  std::atomic<int> posted = 0;
  bool timerFired = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) loop.post([&] { ++posted; });
    });
  }
  loop.startTimer(Millis(20), [&] { timerFired = true; });
  // A fatal assertion here would return with threads still joinable, and destroying those ends the
  // program.
  EXPECT_TRUE(loop.runUntil([&] { return posted == 400 && timerFired; }, Millis(5000)));
  for (auto& t : threads) t.join();
}

TEST(RunLoop, RunReturnsAfterQuitAndRunsNothingPostedLater) {
  RunLoop loop;
  bool late = false;
  loop.startTimer(Millis(5), [&] {
    loop.quit();
    loop.post([&] { late = true; });
  });
  loop.run();
  EXPECT_FALSE(late);
  // The callback posted after quit() was kept, not dropped, and runs once the loop is driven
  // again.
  EXPECT_TRUE(loop.runUntil([&] { return late; }, Millis(1000)));
}

}  // namespace
}  // namespace sorvane
