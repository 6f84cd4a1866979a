/*
 * Checks how coroutine tasks start, suspend, finish and fail, using a loop whose time moves only
 * when a test advances it. A task runs at once up to its first suspension, and the loop resumes it
 * when a timer, background work or a Completer is ready. A failure goes to whoever awaits the
 * task, or to the global hook when nobody can await it any more.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/task.h"
#include "base/testing/test_loop.h"

namespace sorvane {
namespace {

// Collects what the unhandled-failure hook receives, for the duration of a
// test, instead of failing the test.
class CaptureUnhandled {
 public:
  CaptureUnhandled() {
    // The hook keeps a pointer to this object, so the destructor has to put the previous hook back
    // before messages disappears.
    previous_ = setUnhandledTaskFailureHandler([this](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        messages.push_back(ex.what());
      }
    });
  }
  ~CaptureUnhandled() { setUnhandledTaskFailureHandler(previous_); }
  std::vector<std::string> messages;

 private:
  UnhandledTaskFailure previous_;
};

Task<int> valueAfter(Millis delay, int value) {
  co_await sleep(delay);
  co_return value;
}

Task<int> failAfter(Millis delay, std::string message) {
  // Suspends first, so the failure is thrown on resumption from the loop and not inside the call
  // that created the task.
  co_await sleep(delay);
  throw std::runtime_error(message);
}

TEST(Task, StartsEagerlyAndRunsToItsFirstSuspension) {
  TestLoop loop;
  std::vector<std::string> steps;
  auto body = [&]() -> Task<void> {
    steps.push_back("started");
    co_await sleep(Millis(10));
    steps.push_back("resumed");
  };
  Task<void> task = body();
  EXPECT_EQ(steps, std::vector<std::string>{"started"});
  EXPECT_FALSE(task.done());
  loop.advance(Millis(10));
  EXPECT_EQ(steps, (std::vector<std::string>{"started", "resumed"}));
  EXPECT_TRUE(task.done());
}

TEST(Task, AwaiterReceivesTheValueAndRethrowsTheFailure) {
  TestLoop loop;
  int value = 0;
  std::string failure;
  auto outer = [&]() -> Task<void> {
    value = co_await valueAfter(Millis(5), 42);
    try {
      co_await failAfter(Millis(5), "boom");
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  };
  Task<void> task = outer();
  // One advance covers both waits: the second 5 ms sleep starts when the first ends at 5 ms and is
  // due at 10 ms.
  loop.advance(Millis(10));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(failure, "boom");
  EXPECT_TRUE(task.done());
}

TEST(Task, DroppedTaskStillRunsToItsEnd) {
  TestLoop loop;
  bool finished = false;
  auto body = [&]() -> Task<void> {
    co_await sleep(Millis(100));
    finished = true;
  };
  // No Task object is left afterwards, so only the pending timer can carry the coroutine to its
  // end.
  spawn(body());
  loop.advance(Millis(100));
  EXPECT_TRUE(finished);
}

TEST(Task, UnawaitedFailuresReachTheHookWhetherDetachedOrFinishedEarly) {
  TestLoop loop;
  CaptureUnhandled unhandled;
  spawn(failAfter(Millis(10), "later"));
  {
    // The unreachable co_return makes this lambda a coroutine. Without it the exception would
    // escape from the call itself instead of being stored in the task.
    auto immediate = []() -> Task<void> { throw std::runtime_error("at once"); co_return; };
    Task<void> kept = immediate();
    EXPECT_TRUE(kept.done());
    EXPECT_TRUE(unhandled.messages.empty());  // reported only when nobody can await it any more
  }
  // Destroying the kept task reported its failure. The spawned one has not thrown yet, as its 10
  // ms have not passed.
  EXPECT_EQ(unhandled.messages, std::vector<std::string>{"at once"});
  loop.advance(Millis(10));
  EXPECT_EQ(unhandled.messages, (std::vector<std::string>{"at once", "later"}));
}

TEST(Task, AwaitedFailureIsNotReportedAsUnhandled) {
  TestLoop loop;
  CaptureUnhandled unhandled;
  auto outer = []() -> Task<void> {
    try {
      co_await failAfter(Millis(1), "handled");
    } catch (const std::runtime_error&) {
    }
  };
  Task<void> task = outer();
  loop.advance(Millis(1));
  EXPECT_TRUE(task.done());
  EXPECT_TRUE(unhandled.messages.empty());
}

TEST(Task, BackgroundWorkResumesOnTheLoopThreadWithResultOrError) {
  TestLoop loop;
  std::thread::id worker, resumed;
  std::string error;
  auto body = [&]() -> Task<int> {
    int v = co_await inBackground([&] {
      worker = std::this_thread::get_id();
      return 7;
    });
    resumed = std::this_thread::get_id();
    try {
      co_await inBackground([] { throw std::runtime_error("disk"); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    co_return v * 6;
  };
  Task<int> task = body();
  // Has to wait for the worker threads too, not just for callbacks already queued, or the task
  // would not be done below.
  loop.runUntilIdle();
  ASSERT_TRUE(task.done());
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(resumed, std::this_thread::get_id());
  EXPECT_EQ(error, "disk");
  auto check = [&]() -> Task<void> {
    // Awaiting a finished task takes its value without suspending, so checked is done with no
    // further run of the loop. The value is 7 * 6 = 42.
    int v = co_await std::move(task);
    EXPECT_EQ(v, 42);
  };
  Task<void> checked = check();
  EXPECT_TRUE(checked.done());
}

TEST(Completer, ResumesEveryWaiterThroughTheLoopNotInsideComplete) {
  TestLoop loop;
  Completer<std::string> completer(loop);
  std::vector<std::string> seen;
  auto wait = [&](std::string tag) -> Task<void> {
    std::string v = co_await completer.future();
    seen.push_back(tag + ":" + v);
  };
  Task<void> a = wait("a");
  Task<void> b = wait("b");
  completer.complete("done");
  // complete() only schedules the waiters. They resume from the loop, in the order in which they
  // began to wait.
  EXPECT_TRUE(seen.empty());
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"a:done", "b:done"}));
  Task<void> late = wait("late");  // already completed: no suspension
  EXPECT_EQ(seen.back(), "late:done");
}

TEST(Completer, DroppedUncompletedCompleterFailsItsWaiters) {
  TestLoop loop;
  std::string error;
  auto completer = std::make_unique<Completer<int>>(loop);
  // Takes the future by value, so the coroutine can go on waiting after the Completer itself has
  // been destroyed.
  auto wait = [&](Completer<int>::Future f) -> Task<void> {
    try {
      co_await f;
    } catch (const std::logic_error& e) {
      error = e.what();
    }
  };
  Task<void> waiting = wait(completer->future());
  completer.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(waiting.done());
  EXPECT_EQ(error, "completer dropped");
}

}  // namespace
}  // namespace sorvane
