#pragma once

#include <condition_variable>
#include <map>
#include <atomic>
#include <mutex>
#include <deque>

#include "base/event_loop.h"

namespace sorvane {

// A blocking event loop on the constructing thread, for Linux tools and for
// integration tests that wait on real I/O.
class RunLoop final : public EventLoop {
 public:
  RunLoop();
  ~RunLoop() override;

  void post(Callback fn) override;
  TimerId startTimer(Millis delay, Callback fn) override;
  void cancelTimer(TimerId id) override;
  Clock::time_point now() const override { return Clock::now(); }

  // Runs until quit() is called.
  void run();
  void quit();
  // Runs until `done()` holds (tested after every callback) or `timeout`
  // passes; returns whether it held.
  bool runUntil(const std::function<bool()>& done, Millis timeout);

 private:
  bool runOne(Clock::time_point deadline);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Callback> posted_;
  std::multimap<Clock::time_point, std::pair<TimerId, Callback>> timers_;
  TimerId nextTimer_ = 1;
  std::atomic<bool> quit_ = false;
};

}  // namespace sorvane
