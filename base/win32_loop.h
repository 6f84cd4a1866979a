#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <mutex>

#include "base/event_loop.h"

namespace sorvane {

// The host's loop: the thread's ordinary message loop, with posted callbacks
// and timers carried by a message-only window, so that they interleave with
// window messages, hot keys and WM_COPYDATA in arrival order.
class Win32Loop final : public EventLoop {
 public:
  Win32Loop();
  ~Win32Loop() override;

  void post(Callback fn) override;
  TimerId startTimer(Millis delay, Callback fn) override;
  void cancelTimer(TimerId id) override;
  Clock::time_point now() const override { return Clock::now(); }

  // Pumps messages until WM_QUIT; returns its exit code.
  int run();
  // Pumps messages until `done()` holds or `timeout` passes (tests, and waits
  // that must keep windows responsive). Returns whether it held.
  bool runUntil(const std::function<bool()>& done, Millis timeout);

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void runPosted();
  void fireTimer(UINT_PTR id);

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<Callback> posted_;
  bool wakePending_ = false;
  std::map<TimerId, Callback> timers_;
  TimerId nextTimer_ = 1;
};

}  // namespace sorvane
