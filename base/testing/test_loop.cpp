/*
 * Runs callbacks and timers on the thread that drives the loop, against a clock that moves only
 * when a timer fires or advance() ends. The mutex guards the queue and the timers and is released
 * before a callback runs, so callbacks can post, or start and cancel timers. After each timer,
 * posted work is drained before the next one is considered.
 */
#include "base/testing/test_loop.h"

#include <stdexcept>

namespace sorvane {

TestLoop::TestLoop() = default;

TestLoop::~TestLoop() { joinWorkers(); }

void TestLoop::post(Callback fn) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

EventLoop::TimerId TestLoop::startTimer(Millis delay, Callback fn) {
  std::lock_guard lock(mutex_);
  TimerId id = nextTimer_++;
  // A negative delay counts as zero. Timers with equal deadlines fire in the order they were
  // started, since the multimap keeps insertion order.
  timers_.emplace(now() + std::max(delay, Millis(0)), std::make_pair(id, std::move(fn)));
  return id;
}

void TestLoop::cancelTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

Clock::time_point TestLoop::now() const { return start_ + elapsed_; }

std::chrono::system_clock::time_point TestLoop::wallNow() const { return wallStart_ + elapsed_; }

// Runs the posted callbacks present now or added while running; returns
// whether any ran.
bool TestLoop::runPosted() {
  bool ran = false;
  for (;;) {
    Callback fn;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
    ran = true;
  }
}

void TestLoop::runUntilIdle() {
  for (;;) {
    runPosted();
    // Timers already due (a zero delay) belong to "now".
    if (fireNextTimerUntil(now())) continue;
    // The job count is read before the queue, so a callback posted between the two checks is still
    // run.
    if (backgroundJobsInFlight() == 0) {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      continue;
    }
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::seconds(30), [this] { return !posted_.empty(); }))
      throw std::runtime_error("a background job did not finish within 30 s");
  }
}

bool TestLoop::fireNextTimerUntil(Clock::time_point limit) {
  Callback fn;
  {
    std::lock_guard lock(mutex_);
    if (timers_.empty() || timers_.begin()->first > limit) return false;
    auto it = timers_.begin();
    // A timer already due leaves the clock where it is instead of turning it back.
    if (it->first > now()) elapsed_ = std::chrono::duration_cast<Millis>(it->first - start_);
    fn = std::move(it->second.second);
    timers_.erase(it);
  }
  fn();
  return true;
}

void TestLoop::advance(Millis delta) {
  // Fixed before anything runs. From 0, with a timer that restarts itself every 30 ms,
  // advance(100) fires it at 30, 60 and 90, then sets the clock to 100.
  Clock::time_point target = now() + delta;
  runUntilIdle();
  while (fireNextTimerUntil(target)) runUntilIdle();
  elapsed_ = std::chrono::duration_cast<Millis>(target - start_);
  runUntilIdle();
}

bool TestLoop::runUntil(const std::function<bool()>& done, Millis limit) {
  Clock::time_point target = now() + limit;
  runUntilIdle();
  while (!done()) {
    // On giving up, the clock stays at the last fired timer and does not move on to `target`.
    if (!fireNextTimerUntil(target)) return false;
    runUntilIdle();
  }
  return true;
}

std::size_t TestLoop::pendingTimers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace sorvane
