#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace sorvane {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

class WorkerPool;

// One event loop runs on each process's UI thread; all app-module code and
// all host code (except the field-button thread) run on it.
//
// Implementations: TestLoop (virtual time, tests), RunLoop (a blocking loop
// for Linux tools and integration tests) and Win32Loop (a message-only
// window). Each loop binds itself to the thread that constructs it.
class EventLoop {
 public:
  using Callback = std::function<void()>;
  using TimerId = std::uint64_t;

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  virtual ~EventLoop();

  // Any thread. Runs `fn` on the loop thread later, never inside the
  // caller's stack; callbacks run in the order they were posted.
  virtual void post(Callback fn) = 0;

  // Loop thread. Runs `fn` once after `delay`; ids are never reused.
  virtual TimerId startTimer(Millis delay, Callback fn) = 0;
  // Loop thread. Cancelling a timer that fired or never existed is harmless.
  virtual void cancelTimer(TimerId id) = 0;

  // Monotonic time as this loop sees it (virtual in TestLoop).
  virtual Clock::time_point now() const = 0;
  // Wall-clock time as this loop sees it (virtual in TestLoop).
  virtual std::chrono::system_clock::time_point wallNow() const;

  // Any thread. Runs `work` on a worker thread, then `done` on the loop.
  // Workers belong to the loop and are joined when it is destroyed.
  void runInBackground(Callback work, Callback done);

  bool isLoopThread() const { return std::this_thread::get_id() == thread_; }

  // The loop bound to the calling thread; a programming error when none.
  static EventLoop& current();
  static EventLoop* currentOrNull();

 protected:
  EventLoop();
  // Derived destructors call this first: running jobs may still post to the
  // derived loop, so the workers must be joined while it is alive.
  void joinWorkers();
  // Background jobs started and not yet handed back through post().
  std::size_t backgroundJobsInFlight() const;

 private:
  std::thread::id thread_;
  EventLoop* previous_ = nullptr;
  std::unique_ptr<WorkerPool> workers_;
  std::size_t jobsInFlight_ = 0;
};

// A one-shot timer that cancels itself when destroyed or restarted.
class Timer {
 public:
  explicit Timer(EventLoop& loop) : loop_(&loop) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { stop(); }

  void start(Millis delay, EventLoop::Callback fn);
  void stop();
  bool isActive() const { return id_ != 0; }

 private:
  EventLoop* loop_;
  EventLoop::TimerId id_ = 0;
};

}  // namespace sorvane
