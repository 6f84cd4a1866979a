/*
 * Carries posted callbacks and one-shot timers through a message-only window, so that the thread's
 * message pump runs them. post() shares its queue and a wake flag with the loop under a mutex, and
 * one message makes the window procedure drain the whole batch. The timer map has no lock, so
 * timers belong to the loop thread. Exceptions from callbacks are caught and reported.
 */
#include "base/win32_loop.h"

#include <algorithm>
#include <stdexcept>

#include "base/task.h"

namespace sorvane {

namespace {
constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kClassName[] = L"Sorvane.EventLoop";

void registerClassOnce() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The constructor installs the real procedure only after storing the loop's pointer, so
    // messages sent during creation get the default handling.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0;
  }();
  if (!registered) throw std::runtime_error("cannot register the event loop's window class");
}
}  // namespace

Win32Loop::Win32Loop() {
  registerClassOnce();
  window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window_) throw std::runtime_error("cannot create the event loop's window");
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Loop::windowProc));
}

Win32Loop::~Win32Loop() {
  // A worker still running could call post(), which needs the window and the mutex, so the workers
  // end first.
  joinWorkers();
  for (auto& [id, fn] : timers_) ::KillTimer(window_, static_cast<UINT_PTR>(id));
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

// Callbacks queue under the mutex; one message wakes the loop for all that
// queue before it is handled, so the message queue never floods.
void Win32Loop::post(Callback fn) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    // Only the post that sets the flag sends a message: three posts before the loop wakes give one
    // kRunPosted and a batch of three.
    wake = !std::exchange(wakePending_, true);
  }
  if (wake) ::PostMessageW(window_, kRunPosted, 0, 0);
}

void Win32Loop::runPosted() {
  std::deque<Callback> batch;
  {
    std::lock_guard lock(mutex_);
    // Callbacks run without the lock and may post again. With the flag cleared here, such a post
    // sends a new message and runs in a later batch.
    batch.swap(posted_);
    wakePending_ = false;
  }
  for (Callback& fn : batch) {
    // No exception may cross the window procedure.
    try {
      fn();
    } catch (...) {
      reportUnhandledTaskFailure(std::current_exception());
    }
  }
}

EventLoop::TimerId Win32Loop::startTimer(Millis delay, Callback fn) {
  TimerId id = nextTimer_++;
  timers_.emplace(id, std::move(fn));
  // USER_TIMER_MINIMUM applies; a zero delay still waits for the next tick.
  UINT ms = static_cast<UINT>(std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  ::SetTimer(window_, static_cast<UINT_PTR>(id), ms, nullptr);
  return id;
}

void Win32Loop::cancelTimer(TimerId id) {
  if (timers_.erase(id) > 0) ::KillTimer(window_, static_cast<UINT_PTR>(id));
}

void Win32Loop::fireTimer(UINT_PTR id) {
  // SetTimer repeats: kill it first so the timer stays one-shot.
  ::KillTimer(window_, id);
  // KillTimer leaves a WM_TIMER that is already queued, so a cancelled timer can still arrive
  // here.
  auto it = timers_.find(static_cast<TimerId>(id));
  if (it == timers_.end()) return;
  // Taken out of the map first, so that fn may start or cancel timers freely.
  Callback fn = std::move(it->second);
  timers_.erase(it);
  try {
    fn();
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
  }
}

LRESULT CALLBACK Win32Loop::windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32Loop*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (message == kRunPosted) {
      self->runPosted();
      return 0;
    }
    if (message == WM_TIMER) {
      self->fireTimer(wparam);
      return 0;
    }
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

int Win32Loop::run() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

bool Win32Loop::runUntil(const std::function<bool()>& done, Millis timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  MSG msg;
  while (!done()) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    // Rounds down: with 0.4 ms left the wait is 0, and the loop comes round until the deadline.
    auto left = std::chrono::duration_cast<Millis>(deadline - now).count();
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Posted again so that the outer loop also sees the quit and ends.
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return done();
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      if (done()) return true;
    }
  }
  return true;
}

}  // namespace sorvane
