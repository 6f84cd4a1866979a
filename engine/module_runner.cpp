/*
 * Starts an entry point from a task posted to the loop, keeps the module it returns, and passes
 * lifecycle changes on through a stream the module can listen to.
 */
#include "engine/module_runner.h"

#include <exception>
#include <utility>

#include "base/task.h"

namespace sorvane {

ModuleRunner::ModuleRunner(EventLoop& loop, std::vector<std::string> arguments, ViewSurface* surface)
    : messenger_(loop), context_{loop, messenger_.app(), std::move(arguments), lifecycle_, surface} {}

ModuleRunner::~ModuleRunner() {
  module_.reset();
  lifecycle_.close();
}

void ModuleRunner::run(EntryPoint entry) {
  // The weak pointer is tested before `this` is used, since the task may come up after the runner
  // is gone.
  context_.loop.post([weak = std::weak_ptr<bool>(alive_), this, entry = std::move(entry)] {
    if (weak.expired()) return;
    start(entry);
  });
}

void ModuleRunner::start(const EntryPoint& entry) {
  // A start while a module exists is ignored; after a throw module_ is still null, so another run
  // can try again.
  if (!entry || module_) return;
  try {
    module_ = entry(context_);
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
  }
}

void ModuleRunner::reportLifecycle(EngineLifecycle state) {
  // Empty until the first report, so the first state is emitted whatever it is.
  if (lastLifecycle_ == state) return;
  lastLifecycle_ = state;
  lifecycle_.emit(state);
}

}  // namespace sorvane
