#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "base/event_loop.h"
#include "base/task.h"

namespace sorvane {

// Runs the writes of one file on worker threads, strictly one after another
// in request order. A write starts when the previous one has finished,
// whether it succeeded or failed; each caller awaits its own outcome (the
// exception its job threw, if any). Loop thread only.
class WriteChain {
 public:
  explicit WriteChain(EventLoop& loop);
  WriteChain(const WriteChain&) = delete;
  WriteChain& operator=(const WriteChain&) = delete;
  ~WriteChain();

  Task<void> enqueue(std::function<void()> write);
  std::size_t pending() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sorvane
