#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/event_loop.h"
#include "base/notifier.h"
#include "engine/entry_point.h"

namespace sorvane {

// The part of the engine that runs the app module without drawing: the
// messenger between host and module, the lifecycle stream, and the module an
// entry point left running. Loop thread only.
class ModuleRunner {
 public:
  // `surface`, when given, must outlive the runner.
  ModuleRunner(EventLoop& loop, std::vector<std::string> arguments, ViewSurface* surface = nullptr);
  // The module goes first, then the lifecycle stream, then the messenger,
  // so that nothing the module holds outlives what it points at.
  ~ModuleRunner();
  ModuleRunner(const ModuleRunner&) = delete;
  ModuleRunner& operator=(const ModuleRunner&) = delete;

  // Runs `entry` from the loop, never inside this call: the host installs its
  // channel handlers after starting the engine and before the module's first
  // message. An entry point that throws leaves nothing running; its failure
  // goes to the unhandled-failure handler like any other.
  void run(EntryPoint entry);
  // The entry point has run and left a module.
  bool isRunning() const { return module_ != nullptr; }

  // The host's side of the channels.
  BinaryMessenger& hostMessenger() { return messenger_.host(); }
  // Emits `state` when it differs from the last one reported.
  void reportLifecycle(EngineLifecycle state);

 private:
  void start(const EntryPoint& entry);

  InProcessMessenger messenger_;
  EventStream<EngineLifecycle> lifecycle_;
  EngineContext context_;
  std::optional<EngineLifecycle> lastLifecycle_;
  std::unique_ptr<RunningModule> module_;
  // Posted starts check it, so that a runner destroyed first starts nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvane
