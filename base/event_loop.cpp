/*
 * Binds each loop to the thread that constructs it, runs slow jobs on a small worker pool and
 * wraps loop timers in one-shot Timer objects. A job passes from runInBackground() into the pool's
 * queue, runs on a worker, and hands its completion back through post(), which the derived loop
 * supplies. One mutex shared by all loops guards the in-flight counts.
 */
#include "base/event_loop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace sorvane {

namespace {
thread_local EventLoop* tCurrentLoop = nullptr;
constexpr std::size_t kMaxWorkers = 4;
}  // namespace

// Threads are started on demand, up to kMaxWorkers, and joined on
// destruction after the queue has drained.
class WorkerPool {
 public:
  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // A thread is added only when no worker is waiting. It blocks on mutex_ until this scope
      // ends and then finds the job already queued.
      if (idle_ == 0 && threads_.size() < kMaxWorkers) threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      // The wait ends with an empty queue only when stopping_ is set, so jobs still queued at
      // shutdown run first.
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

namespace {
std::mutex gJobsMutex;
}

EventLoop::EventLoop() : thread_(std::this_thread::get_id()), previous_(tCurrentLoop) { tCurrentLoop = this; }

EventLoop::~EventLoop() {
  joinWorkers();
  if (tCurrentLoop == this) tCurrentLoop = previous_;
}

std::chrono::system_clock::time_point EventLoop::wallNow() const { return std::chrono::system_clock::now(); }

void EventLoop::runInBackground(Callback work, Callback done) {
  {
    std::lock_guard lock(gJobsMutex);
    if (!workers_) workers_ = std::make_unique<WorkerPool>();
    ++jobsInFlight_;
  }
  workers_->run([this, work = std::move(work), done = std::move(done)]() mutable {
    work();
    // Counted down inside the posted callback, so that a test loop waiting
    // for idleness sees either the job or its completion, never neither.
    post([this, done = std::move(done)] {
      {
        std::lock_guard lock(gJobsMutex);
        --jobsInFlight_;
      }
      done();
    });
  });
}

void EventLoop::joinWorkers() {
  std::unique_ptr<WorkerPool> workers;
  {
    std::lock_guard lock(gJobsMutex);
    // Taken out under the lock but joined after it is released, because a running job may need
    // gJobsMutex to finish. A second call finds no pool and does nothing.
    workers = std::move(workers_);
  }
  workers.reset();
}

std::size_t EventLoop::backgroundJobsInFlight() const {
  std::lock_guard lock(gJobsMutex);
  return jobsInFlight_;
}

EventLoop& EventLoop::current() {
  if (!tCurrentLoop) throw std::logic_error("no event loop on this thread");
  return *tCurrentLoop;
}

EventLoop* EventLoop::currentOrNull() { return tCurrentLoop; }

void Timer::start(Millis delay, EventLoop::Callback fn) {
  stop();
  EventLoop::TimerId* slot = &id_;
  // The id is cleared before fn runs, so fn may call start() again; clearing it afterwards would
  // wipe the new timer's id.
  id_ = loop_->startTimer(delay, [slot, fn = std::move(fn)] {
    *slot = 0;
    fn();
  });
}

void Timer::stop() {
  if (id_ != 0) loop_->cancelTimer(std::exchange(id_, 0));
}

}  // namespace sorvane
