#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sorvane {

// Ends a listener registration when destroyed. Outliving the source is fine.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto cancel = std::exchange(cancel_, {})) cancel();
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

namespace detail {
template <class... Args>
class ListenerList {
  struct Entry {
    std::uint64_t id;
    std::function<void(const Args&...)> fn;
    bool active = true;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
    std::uint64_t nextId = 1;
    bool disposed = false;
  };

 public:
  Subscription add(std::function<void(const Args&...)> fn) {
    if (state_->disposed) return {};
    auto entry = std::make_shared<Entry>(Entry{state_->nextId++, std::move(fn)});
    state_->entries.push_back(entry);
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id = entry->id] {
      auto state = weak.lock();
      if (!state) return;
      std::erase_if(state->entries, [id](const std::shared_ptr<Entry>& e) {
        if (e->id != id) return false;
        e->active = false;
        return true;
      });
    });
  }

  // Listeners added during a call are not called this time; listeners
  // removed during a call are not called any more.
  void call(const Args&... args) const {
    if (state_->disposed) return;
    auto snapshot = state_->entries;
    for (const auto& entry : snapshot) {
      if (state_->disposed) return;
      if (entry->active) entry->fn(args...);
    }
  }

  void dispose() {
    state_->disposed = true;
    for (const auto& entry : state_->entries) entry->active = false;
    state_->entries.clear();
  }
  bool disposed() const { return state_->disposed; }
  bool empty() const { return state_->entries.empty(); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};
}  // namespace detail

// Base of the change-notifying controllers. After dispose() it never calls a
// listener again and refuses new ones.
class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  virtual ~Notifier() = default;

  [[nodiscard]] Subscription addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }
  bool hasListeners() const { return !listeners_.empty(); }
  bool isDisposed() const { return listeners_.disposed(); }
  virtual void dispose() { listeners_.dispose(); }

 protected:
  void notifyListeners() const { listeners_.call(); }

 private:
  detail::ListenerList<> listeners_;
};

// A broadcast stream of events; a listener sees the events emitted after it
// subscribed.
template <class T>
class EventStream {
 public:
  [[nodiscard]] Subscription listen(std::function<void(const T&)> listener) { return listeners_.add(std::move(listener)); }
  void emit(const T& event) const { listeners_.call(event); }
  void close() { listeners_.dispose(); }
  bool isClosed() const { return listeners_.disposed(); }

 private:
  detail::ListenerList<T> listeners_;
};

}  // namespace sorvane
