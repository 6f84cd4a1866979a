/*
 * Checks that a coroutine waking from a sleep learns through its token whether its owner was ended
 * or destroyed meanwhile, and then skips writing to it.
 */
#include "base/liveness.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/task.h"
#include "base/testing/test_loop.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// An object with an operation that waits, then writes into the object.
struct Waiter {
  int written = 0;
  Liveness liveness;

  Task<void> waitThenWrite(bool& resumedAlive) {
    // Taken before the wait and kept in the coroutine's frame, since afterwards the owner, and
    // liveness with it, may be gone.
    Liveness::Token life = liveness.token();
    co_await sleep(100ms);
    resumedAlive = life.alive();
    if (!life.alive()) co_return;
    ++written;
  }
};

TEST(Liveness, AnOperationResumingAfterItsOwnerWentSeesItGone) {
  TestLoop loop;
  struct Case {
    const char* what;
    bool destroy;
    bool dispose;
    bool resumedAlive;
  };
  const Case cases[] = {
      {"the owner stays", false, false, true},
      {"the owner is disposed during the wait", false, true, false},
      {"the owner is destroyed during the wait", true, false, false},
  };
  for (const Case& c : cases) {
    auto waiter = std::make_unique<Waiter>();
    // Starts opposite to the expected value, so an operation that never resumes fails too.
    bool resumedAlive = !c.resumedAlive;
    spawn(waiter->waitThenWrite(resumedAlive));
    // Stops halfway through the 100 ms sleep; the second advance reaches 150 ms, past its end.
    loop.advance(50ms);
    if (c.dispose) waiter->liveness.end();
    if (c.destroy) waiter.reset();
    loop.advance(100ms);
    EXPECT_EQ(resumedAlive, c.resumedAlive) << c.what;
    if (waiter) {
      EXPECT_EQ(waiter->written, c.resumedAlive ? 1 : 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace sorvane
