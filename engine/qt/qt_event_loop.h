#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/event_loop.h"

namespace sorvane {

class QtLoopReceiver;

// The loop of a Qt program: posted callbacks and timers are Qt events of one
// receiver on the constructing thread, so they interleave with window,
// input and D-Bus events in arrival order. Construct it after the
// QCoreApplication and destroy it before; the application's exec() runs it.
class QtEventLoop final : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;

  void post(Callback fn) override;
  TimerId startTimer(Millis delay, Callback fn) override;
  void cancelTimer(TimerId id) override;
  Clock::time_point now() const override { return Clock::now(); }

  // Processes Qt events until `done()` holds (tested after each batch) or
  // `timeout` passes; returns whether it held. For tests and for waits that
  // must keep windows responsive.
  bool runUntil(const std::function<bool()>& done, Millis timeout);

 private:
  friend class QtLoopReceiver;
  void runPosted();
  void fireTimer(int qtTimerId);

  // Guards posted_, wakePending_ and receiver_ against posting threads.
  std::mutex mutex_;
  std::deque<Callback> posted_;
  bool wakePending_ = false;
  std::unique_ptr<QtLoopReceiver> receiver_;

  // Loop thread only: Qt's timer id to ours and the callback.
  std::map<int, std::pair<TimerId, Callback>> timers_;
  TimerId nextTimer_ = 1;
};

}  // namespace sorvane
