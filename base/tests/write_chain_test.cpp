/*
 * Checks a queue that runs file writes on background threads, one after another in the order
 * requested, while the callers wait on the loop. Every enqueue returns a task carrying the outcome
 * of its own write, so a failure reaches just its caller and the writes behind it still run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_loop.h"
#include "base/write_chain.h"

namespace sorvane {
namespace {

TEST(WriteChain, RunsWritesOneAtATimeInRequestOrderOffTheLoopThread) {
  TestLoop loop;
  WriteChain chain(loop);
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running = 0;
  bool overlapped = false;
  bool onLoopThread = false;
  std::vector<Task<void>> tasks;
  for (int i = 0; i < 20; ++i) {
    // The index is captured by value because the write runs after the loop variable has moved on.
    tasks.push_back(chain.enqueue([&, i] {
      if (++running > 1) overlapped = true;
      if (loop.isLoopThread()) onLoopThread = true;
      // Makes each write last long enough for two overlapping ones to be seen by the running
      // counter.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      --running;
    }));
  }
  loop.runUntilIdle();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onLoopThread);
  for (auto& t : tasks) EXPECT_TRUE(t.done());
  EXPECT_EQ(chain.pending(), 0u);
}

TEST(WriteChain, EachCallerGetsItsOwnOutcomeAndAFailureDoesNotStopTheChain) {
  TestLoop loop;
  WriteChain chain(loop);
  std::vector<std::string> outcomes(3);
  auto run = [&](int i, bool fail) -> Task<void> {
    try {
      co_await chain.enqueue([fail, i] {
        if (fail) throw std::runtime_error("write " + std::to_string(i) + " failed");
      });
      outcomes[i] = "ok";
    } catch (const std::runtime_error& e) {
      outcomes[i] = e.what();
    }
  };
  // All three writes are queued before the loop runs, so the third is already waiting behind the
  // one that fails.
  Task<void> a = run(0, false), b = run(1, true), c = run(2, false);
  loop.runUntilIdle();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "write 1 failed", "ok"}));
}

TEST(WriteChain, FileEndsWithTheLastRequestedSnapshot) {
  TestLoop loop;
  testing_support::TempDir dir;
  auto file = dir.path() / "f.json";
  {
    WriteChain chain(loop);
    for (int i = 0; i < 10; ++i) {
      std::string snapshot = "state " + std::to_string(i);
      // Path and text are copied into the write, since it may run after this iteration's snapshot
      // is gone. As the writes keep their order, the last one, "state 9", is what remains on disk.
      spawn(chain.enqueue([file, snapshot] {
        if (auto ec = writeFileAtomically(file, snapshot)) throw std::system_error(ec);
      }));
    }
  }  // writes already queued outlive the chain object
  loop.runUntilIdle();
  EXPECT_EQ(readWholeFile(file).bytes, "state 9");
}

}  // namespace
}  // namespace sorvane
