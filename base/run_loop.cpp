/*
 * Runs posted callbacks and timers one at a time on the thread that calls run() or runUntil().
 * Both go through runOne(), which prefers posted callbacks to due timers and otherwise sleeps on
 * `wake_` until the next timer or the deadline. `mutex_` guards both queues; post() and quit()
 * change state under it and then wake the sleeper.
 */
#include "base/run_loop.h"

namespace sorvane {

RunLoop::RunLoop() = default;

RunLoop::~RunLoop() { joinWorkers(); }

void RunLoop::post(Callback fn) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

EventLoop::TimerId RunLoop::startTimer(Millis delay, Callback fn) {
  std::lock_guard lock(mutex_);
  TimerId id = nextTimer_++;
  timers_.emplace(Clock::now() + delay, std::make_pair(id, std::move(fn)));
  return id;
}

void RunLoop::cancelTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

// Runs one posted callback or one due timer, waiting until `deadline` for
// either. Returns whether something ran.
bool RunLoop::runOne(Clock::time_point deadline) {
  Callback fn;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (quit_) return false;
      if (!posted_.empty()) {
        fn = std::move(posted_.front());
        posted_.pop_front();
        break;
      }
      Clock::time_point now = Clock::now();
      if (!timers_.empty() && timers_.begin()->first <= now) {
        fn = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
        break;
      }
      Clock::time_point until = deadline;
      if (!timers_.empty() && timers_.begin()->first < until) until = timers_.begin()->first;
      if (now >= deadline) return false;
      wake_.wait_until(lock, until);
    }
  }
  // The lock is released by now, so the callback may post and may start or cancel timers; with the
  // mutex held it would deadlock.
  fn();
  return true;
}

void RunLoop::run() {
  while (!quit_) runOne(Clock::time_point::max());
  std::lock_guard lock(mutex_);
  // Lets the loop be run again. A quit() made before run() ends that run at once.
  quit_ = false;
}

void RunLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& done, Millis timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    runOne(deadline);
    if (quit_) {
      std::lock_guard lock(mutex_);
      quit_ = false;
      return done();
    }
  }
  return true;
}

}  // namespace sorvane
