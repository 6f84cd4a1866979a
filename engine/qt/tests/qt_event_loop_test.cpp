/*
 * Exercises the Qt-backed event loop through real time: posted callbacks, timers, work from other
 * threads, failures and teardown. Each test makes its own loop on the test's thread, queues work,
 * then turns the loop with runUntil, which returns true once its condition holds and gives up at
 * the timeout. A condition that stays false turns the loop for a fixed time, which is how the
 * tests give unwanted callbacks a chance to show up.
 */
#include "engine/qt/qt_event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/task.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// The nested callback joins the queue while "a" runs, when "b" and "c" are already waiting, so the
// order is a, b, c, nested. The empty check before the loop turns proves that post() itself runs
// nothing.
TEST(QtEventLoop, RunsPostedCallbacksInOrderAndNeverInsideTheCallersStack) {
  QtEventLoop loop;
  std::vector<std::string> ran;
  loop.post([&] {
    ran.push_back("a");
    // Posted while running: after everything posted before it.
    loop.post([&] { ran.push_back("nested"); });
  });
  loop.post([&] { ran.push_back("b"); });
  loop.post([&] { ran.push_back("c"); });
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(loop.runUntil([&] { return ran.size() == 4; }, 5s));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "nested"}));
}

TEST(QtEventLoop, FiresTimersByTheirDelaysAndNeverACancelledOne) {
  QtEventLoop loop;
  std::vector<int> fired;
  // Read before the timers start, so the measured span can't come out shorter than the 60 ms
  // delay.
  Clock::time_point started = loop.now();
  Clock::time_point lastFired{};
  loop.startTimer(60ms, [&] {
    fired.push_back(60);
    lastFired = loop.now();
  });
  loop.startTimer(0ms, [&] { fired.push_back(0); });
  // Due between the 10 ms and 60 ms timers: had the cancel failed, 20 would stand in the list
  // before 60.
  EventLoop::TimerId cancelled = loop.startTimer(20ms, [&] { fired.push_back(20); });
  EventLoop::TimerId first = loop.startTimer(10ms, [&] { fired.push_back(10); });
  EXPECT_NE(first, cancelled);
  loop.cancelTimer(cancelled);
  ASSERT_TRUE(loop.runUntil([&] { return fired.size() == 3; }, 5s));
  EXPECT_EQ(fired, (std::vector<int>{0, 10, 60}));
  EXPECT_GE(lastFired - started, 60ms);
  // Cancelling a fired timer or an id that never existed changes nothing.
  loop.cancelTimer(first);
  loop.cancelTimer(987654);
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(fired.size(), 3u);
}

TEST(QtEventLoop, RestartedTimerObjectFiresOnlyItsLastStart) {
  QtEventLoop loop;
  std::vector<int> fired;
  Timer timer(loop);
  timer.start(10ms, [&] { fired.push_back(1); });
  timer.start(30ms, [&] { fired.push_back(2); });
  EXPECT_TRUE(timer.isActive());
  ASSERT_TRUE(loop.runUntil([&] { return !fired.empty(); }, 5s));
  // The first start was due at 10 ms and the second at 30 ms; the extra 50 ms would expose a
  // leftover shot from either.
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(fired, std::vector<int>{2});
  EXPECT_FALSE(timer.isActive());
}

TEST(QtEventLoop, RunsCallbacksPostedFromOtherThreadsOnTheLoopThreadInEachThreadsOrder) {
  QtEventLoop loop;
  constexpr int kPerThread = 500;
  std::vector<int> fromFirst, fromSecond;
  // Atomic because a callback on a wrong thread could race here; the vectors need no lock as long
  // as callbacks stay on the loop thread.
  std::atomic<int> offLoop = 0;
  auto poster = [&](std::vector<int>& into) {
    return std::thread([&] {
      for (int i = 0; i < kPerThread; ++i) {
        loop.post([&, i] {
          if (!loop.isLoopThread()) ++offLoop;
          into.push_back(i);
        });
      }
    });
  };
  std::thread first = poster(fromFirst);
  std::thread second = poster(fromSecond);
  first.join();
  second.join();
  // Both posters have been joined, so 1000 callbacks are queued. How the two threads interleave is
  // open, hence one vector per thread, each expected to hold 0 to 499 in order.
  ASSERT_TRUE(loop.runUntil([&] { return fromFirst.size() + fromSecond.size() == 2 * kPerThread; }, 10s));
  EXPECT_EQ(offLoop, 0);
  for (const auto* seen : {&fromFirst, &fromSecond}) {
    ASSERT_EQ(seen->size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ((*seen)[i], i);
  }
}

TEST(QtEventLoop, IsTheCurrentLoopWhileItLivesAndHandsBackgroundWorkBack) {
  // May be null; the inner loop has to put back whatever was current before it.
  EventLoop* before = EventLoop::currentOrNull();
  {
    QtEventLoop loop;
    EXPECT_EQ(&EventLoop::current(), &loop);
    bool workedOffLoop = false, doneOnLoop = false;
    loop.runInBackground([&] { workedOffLoop = !loop.isLoopThread(); }, [&] { doneOnLoop = loop.isLoopThread(); });
    ASSERT_TRUE(loop.runUntil([&] { return doneOnLoop; }, 5s));
    EXPECT_TRUE(workedOffLoop);
  }
  EXPECT_EQ(EventLoop::currentOrNull(), before);
}

TEST(QtEventLoop, ReportsAThrowingCallbackAndKeepsRunning) {
  QtEventLoop loop;
  int failures = 0;
  UnhandledTaskFailure previous = setUnhandledTaskFailureHandler([&](std::exception_ptr) { ++failures; });
  bool later = false;
  loop.post([] { throw std::runtime_error("posted"); });
  loop.startTimer(0ms, [] { throw std::runtime_error("timer"); });
  // Due after both throwing callbacks, so once it has run both failures have been counted.
  loop.startTimer(5ms, [&] { later = true; });
  // Kept in a variable rather than asserted at once: a failed ASSERT would return with the handler
  // still installed and pointing at the dead local counter.
  bool ran = loop.runUntil([&] { return later; }, 5s);
  setUnhandledTaskFailureHandler(std::move(previous));
  EXPECT_TRUE(ran);
  EXPECT_EQ(failures, 2);
}

TEST(QtEventLoop, DropsWhatIsStillQueuedWhenDestroyed) {
  // Shared with the callbacks by value, so the count outlives the first loop and its queue.
  auto ran = std::make_shared<int>(0);
  {
    QtEventLoop loop;
    loop.post([ran] { ++*ran; });
    loop.startTimer(0ms, [ran] { ++*ran; });
  }
  // A loop made later must not receive the old loop's wake-ups.
  QtEventLoop next;
  next.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(*ran, 0);
}

}  // namespace
}  // namespace sorvane
