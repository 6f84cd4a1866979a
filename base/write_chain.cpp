/*
 * Chains writes so that one at a time runs on a worker, while the queue and the running flag
 * change only on the loop's side. enqueue() appends an entry and awaits its future; each
 * completion settles that entry and starts the next.
 */
#include "base/write_chain.h"

#include <exception>

namespace sorvane {

struct WriteChain::State : std::enable_shared_from_this<State> {
  struct Pending {
    std::function<void()> write;
    Completer<void> done;
  };

  explicit State(EventLoop& l) : loop(l) {}

  void startNext() {
    if (running || queue.empty()) return;
    running = true;
    auto self = shared_from_this();
    auto error = std::make_shared<std::exception_ptr>();
    loop.runInBackground(
        [write = std::move(queue.front().write), error] {
          try {
            write();
          } catch (...) {
            *error = std::current_exception();
          }
        },
        [self, error] {
          // The entry stays at the front while its write runs, so pending() counts it. It leaves
          // before its caller is told, so the queue is already up to date if that caller enqueues
          // again.
          Pending finished = std::move(self->queue.front());
          self->queue.pop_front();
          self->running = false;
          if (*error) {
            finished.done.completeError(*error);
          } else {
            finished.done.complete();
          }
          self->startNext();
        });
  }

  EventLoop& loop;
  std::deque<Pending> queue;
  bool running = false;
};

WriteChain::WriteChain(EventLoop& loop) : state_(std::make_shared<State>(loop)) {}

// Queued writes keep the state alive and still run: a settings change made
// just before shutdown must not be dropped.
WriteChain::~WriteChain() = default;

Task<void> WriteChain::enqueue(std::function<void()> write) {
  state_->queue.push_back(State::Pending{std::move(write), Completer<void>(state_->loop)});
  auto future = state_->queue.back().done.future();
  state_->startNext();
  co_await future;
}

std::size_t WriteChain::pending() const { return state_->queue.size(); }

}  // namespace sorvane
