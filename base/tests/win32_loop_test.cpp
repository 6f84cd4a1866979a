/*
 * Runs the Windows message loop for real, with actual timers and threads, to check posting,
 * timers, coroutine resumption and quitting. The time limits given to runUntil keep a failing test
 * from hanging.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/task.h"
#include "base/win32_loop.h"

namespace sorvane {
namespace {

TEST(Win32Loop, RunsCallbacksPostedFromAnyThreadInOrderBetweenWindowMessages) {
  Win32Loop loop;
  std::vector<int> order;
  std::atomic<int> fromWorkers = 0;
  loop.post([&] { order.push_back(1); });
  loop.post([&] { order.push_back(2); });
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) loop.post([&] { ++fromWorkers; });
    });
  }
  // Three workers post 200 callbacks each, 600 in total. The expectation does not abort the test
  // on a timeout, so the threads are joined in either case.
  EXPECT_TRUE(loop.runUntil([&] { return fromWorkers == 600; }, Millis(10000)));
  for (auto& w : workers) w.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Win32Loop, TimersAreOneShotAndCancellable) {
  Win32Loop loop;
  int fired = 0, cancelled = 0;
  loop.startTimer(Millis(20), [&] { ++fired; });
  auto id = loop.startTimer(Millis(10), [&] { ++cancelled; });
  loop.cancelTimer(id);
  EXPECT_TRUE(loop.runUntil([&] { return fired > 0; }, Millis(5000)));
  // The condition never holds, so the loop keeps running for another 100 ms, in which a repeating
  // or badly cancelled timer would show itself.
  loop.runUntil([] { return false; }, Millis(100));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelled, 0);
}

TEST(Win32Loop, CoroutineSleepAndBackgroundWorkResumeOnTheLoopThread) {
  Win32Loop loop;
  std::thread::id resumedOn;
  auto body = [&]() -> Task<int> {
    co_await sleep(Millis(15));
    int v = co_await inBackground([] { return 5; });
    resumedOn = std::this_thread::get_id();
    co_return v;
  };
  Task<int> task = body();
  EXPECT_TRUE(loop.runUntil([&] { return task.done(); }, Millis(5000)));
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(Win32Loop, RunReturnsTheQuitCode) {
  Win32Loop loop;
  // The quit request is made from inside run(), which has to return the code given here.
  loop.post([] { ::PostQuitMessage(3); });
  EXPECT_EQ(loop.run(), 3);
}

}  // namespace
}  // namespace sorvane
