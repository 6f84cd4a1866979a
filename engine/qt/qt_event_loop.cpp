#include "engine/qt/qt_event_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include "base/task.h"

namespace sorvane {

namespace {

// Qt's event handlers must not be left by an exception.
void runGuarded(const EventLoop::Callback& fn) noexcept {
  try {
    fn();
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
  }
}

}  // namespace

class QtLoopReceiver final : public QObject {
 public:
  explicit QtLoopReceiver(QtEventLoop& loop) : loop_(loop) {}

 protected:
  void timerEvent(QTimerEvent* event) override { loop_.fireTimer(event->timerId()); }

 private:
  QtEventLoop& loop_;
};

QtEventLoop::QtEventLoop() : receiver_(std::make_unique<QtLoopReceiver>(*this)) {}

QtEventLoop::~QtEventLoop() {
  joinWorkers();
  std::unique_ptr<QtLoopReceiver> receiver;
  {
    std::lock_guard lock(mutex_);
    receiver = std::move(receiver_);
    posted_.clear();
  }
  // Qt drops the receiver's queued wake-ups and kills its timers with it.
  receiver.reset();
  timers_.clear();
}

void QtEventLoop::post(Callback fn) {
  std::lock_guard lock(mutex_);
  if (!receiver_) return;
  posted_.push_back(std::move(fn));
  if (wakePending_) return;
  wakePending_ = true;
  // A queued call is thread-safe and lands on the receiver's thread. It is
  // made under the lock so that the destructor cannot free the receiver in
  // between.
  QMetaObject::invokeMethod(
      receiver_.get(), [this] { runPosted(); }, Qt::QueuedConnection);
}

// Runs what was posted up to now; callbacks posted meanwhile get a new
// wake-up, so a callback that keeps posting cannot starve Qt's own events.
void QtEventLoop::runPosted() {
  std::deque<Callback> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
    wakePending_ = false;
  }
  for (Callback& fn : batch) runGuarded(fn);
}

EventLoop::TimerId QtEventLoop::startTimer(Millis delay, Callback fn) {
  TimerId id = nextTimer_++;
  auto interval = std::clamp<Millis::rep>(delay.count(), 0, INT_MAX);
  // A precise timer: coarse ones may fire 5% early, which the app's
  // deadlines (45 s, 60 s) would notice.
  int qtId = receiver_->startTimer(std::chrono::milliseconds(interval), Qt::PreciseTimer);
  if (qtId != 0) timers_.emplace(qtId, std::make_pair(id, std::move(fn)));
  return id;
}

void QtEventLoop::cancelTimer(TimerId id) {
  auto it = std::find_if(timers_.begin(), timers_.end(), [id](const auto& entry) { return entry.second.first == id; });
  if (it == timers_.end()) return;
  receiver_->killTimer(it->first);
  timers_.erase(it);
}

void QtEventLoop::fireTimer(int qtTimerId) {
  auto it = timers_.find(qtTimerId);
  receiver_->killTimer(qtTimerId);
  if (it == timers_.end()) return;
  Callback fn = std::move(it->second.second);
  timers_.erase(it);
  runGuarded(fn);
}

bool QtEventLoop::runUntil(const std::function<bool()>& done, Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    // Wakes the blocking wait below at the deadline when nothing else comes.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace sorvane
