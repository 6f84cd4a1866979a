#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/event_loop.h"

namespace sorvane {

// Receives failures of tasks that finished with an exception nobody awaited.
// The default handler prints to stderr; tests turn it into a test failure.
using UnhandledTaskFailure = std::function<void(std::exception_ptr)>;
UnhandledTaskFailure setUnhandledTaskFailureHandler(UnhandledTaskFailure handler);
void reportUnhandledTaskFailure(std::exception_ptr error);

template <class T>
class Task;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool detached = false;  // the Task object is gone: the frame frees itself
  bool observed = false;  // an awaiter took the outcome

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      PromiseBase& p = self.promise();
      if (p.continuation) return p.continuation;
      if (p.detached) {
        std::exception_ptr failure = p.error;
        self.destroy();
        if (failure) reportUnhandledTaskFailure(failure);
      }
      return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  std::suspend_never initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
};

}  // namespace detail

// An eagerly started coroutine. Calling a Task-returning function runs it up
// to its first suspension. Awaiting it gives its result or rethrows its
// failure; a task that nobody awaits still runs to its end, and a failure it
// ends with goes to the unhandled-failure handler instead of vanishing.
// Suspensions resume on the loop thread (see the awaitables below).
template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { release(); }

  bool valid() const noexcept { return static_cast<bool>(handle_); }
  bool done() const noexcept { return !handle_ || handle_.done(); }

  bool await_ready() const noexcept { return handle_.done(); }
  void await_suspend(std::coroutine_handle<> awaiter) noexcept { handle_.promise().continuation = awaiter; }
  T await_resume() {
    promise_type& p = handle_.promise();
    p.observed = true;
    if (p.error) std::rethrow_exception(p.error);
    if constexpr (!std::is_void_v<T>) return std::move(*p.value);
  }

 private:
  void release() noexcept {
    if (!handle_) return;
    promise_type& p = handle_.promise();
    if (handle_.done()) {
      std::exception_ptr unobserved = p.observed ? nullptr : p.error;
      handle_.destroy();
      if (unobserved) reportUnhandledTaskFailure(unobserved);
    } else {
      p.detached = true;
    }
    handle_ = {};
  }

  Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Lets a started task run on by itself ("start X, not awaited"). Its
// unexpected failure is reported to the unhandled-failure handler.
template <class T>
void spawn(Task<T>&& task) {
  Task<T> dropped = std::move(task);
}

// A result that some other code supplies later. Any number of coroutines may
// await its future; they resume through the loop, never inside complete().
// A completer destroyed before completing fails its waiters.
template <class T = void>
class Completer {
  struct State {
    EventLoop* loop = nullptr;
    bool completed = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  class Future {
   public:
    explicit Future(std::shared_ptr<State> s) : state_(std::move(s)) {}
    bool await_ready() const noexcept { return state_->completed; }
    void await_suspend(std::coroutine_handle<> h) { state_->waiters.push_back(h); }
    T await_resume() const {
      if (state_->error) std::rethrow_exception(state_->error);
      if constexpr (!std::is_void_v<T>) return *state_->value;
    }
    bool isCompleted() const { return state_->completed; }

   private:
    std::shared_ptr<State> state_;
  };

  Completer() : Completer(EventLoop::current()) {}
  explicit Completer(EventLoop& loop) : state_(std::make_shared<State>()) { state_->loop = &loop; }
  Completer(Completer&&) noexcept = default;
  Completer& operator=(Completer&&) noexcept = default;
  ~Completer() {
    if (state_ && !state_->completed) completeError(std::make_exception_ptr(std::logic_error("completer dropped")));
  }

  Future future() const { return Future(state_); }
  bool isCompleted() const { return state_->completed; }

  template <class... U>
  void complete(U&&... v) {
    if (state_->completed) throw std::logic_error("completer completed twice");
    if constexpr (!std::is_void_v<T>) state_->value.emplace(std::forward<U>(v)...);
    finish();
  }
  void completeError(std::exception_ptr error) {
    if (state_->completed) throw std::logic_error("completer completed twice");
    state_->error = std::move(error);
    finish();
  }

 private:
  void finish() {
    state_->completed = true;
    for (std::coroutine_handle<> h : std::exchange(state_->waiters, {})) {
      state_->loop->post([h, keep = state_] { h.resume(); });
    }
  }

  std::shared_ptr<State> state_;
};

// Suspends the calling coroutine for `delay` on the current loop.
class Sleep {
 public:
  explicit Sleep(Millis delay) : delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    EventLoop::current().startTimer(delay_, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  Millis delay_;
};
inline Sleep sleep(Millis delay) { return Sleep(delay); }

// Runs `work` on one of the loop's worker threads and resumes the awaiting
// coroutine on the loop thread with its result or its exception.
template <class F>
auto inBackground(F work) -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  struct Awaiter {
    explicit Awaiter(F w) : work(std::move(w)) {}
    F work;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
    std::exception_ptr error;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      EventLoop::current().runInBackground(
          [this] {
            try {
              if constexpr (std::is_void_v<R>) {
                work();
              } else {
                result.emplace(work());
              }
            } catch (...) {
              error = std::current_exception();
            }
          },
          [h] { h.resume(); });
    }
    R await_resume() {
      if (error) std::rethrow_exception(error);
      if constexpr (!std::is_void_v<R>) return std::move(*result);
    }
  };
  co_return co_await Awaiter(std::move(work));
}

}  // namespace sorvane
