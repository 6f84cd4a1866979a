#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "base/event_loop.h"

namespace sorvane {

// A deterministic loop with virtual time. Nothing runs until the test drives
// it; timers fire only when advance() moves virtual time past them, in
// deadline order. Work handed to background threads is real and is waited
// for by runUntilIdle().
class TestLoop final : public EventLoop {
 public:
  TestLoop();
  ~TestLoop() override;

  void post(Callback fn) override;
  TimerId startTimer(Millis delay, Callback fn) override;
  void cancelTimer(TimerId id) override;
  Clock::time_point now() const override;
  std::chrono::system_clock::time_point wallNow() const override;

  // Runs posted callbacks (and waits for background jobs to hand back)
  // until nothing is left to do at the current virtual time.
  void runUntilIdle();
  // Moves virtual time forward by `delta`, firing due timers in order and
  // running until idle after each.
  void advance(Millis delta);
  // Like runUntilIdle, but also fires timers while `done()` is false, up to
  // `limit` of virtual time. Returns whether `done()` held.
  bool runUntil(const std::function<bool()>& done, Millis limit = Millis(60'000));

  std::size_t pendingTimers() const;
  Millis elapsed() const { return elapsed_; }
  void setWallStart(std::chrono::system_clock::time_point start) { wallStart_ = start; }

 private:
  bool runPosted();
  bool fireNextTimerUntil(Clock::time_point limit);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Callback> posted_;
  std::multimap<Clock::time_point, std::pair<TimerId, Callback>> timers_;
  TimerId nextTimer_ = 1;
  Clock::time_point start_ = Clock::now();
  Millis elapsed_{0};
  std::chrono::system_clock::time_point wallStart_ = std::chrono::system_clock::now();
};

}  // namespace sorvane
