#pragma once

// The seam between the UI engine and the app module: what an entry point of
// the module is given, and how the engine finds one by name. The engine and
// the module include only this header of each other.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/binary_messenger.h"
#include "base/event_loop.h"
#include "base/notifier.h"

namespace sorvane {

// The state of the view the module runs in, as a windowing system reports
// it: resumed when it comes back to the foreground.
enum class EngineLifecycle { resumed, inactive, hidden };

// What a particular engine offers the module beyond the portable context:
// its drawing surface, in the engine's own terms. The module asks for the
// kind it knows with dynamic_cast and runs without screens when it gets
// none (the headless engine's surface, say, is not the Qt engine's).
class ViewSurface {
 public:
  ViewSurface() = default;
  ViewSurface(const ViewSurface&) = delete;
  ViewSurface& operator=(const ViewSurface&) = delete;
  virtual ~ViewSurface() = default;
};

// What the engine hands to the entry point it runs. Every reference stays
// valid for as long as the module the entry point left running.
struct EngineContext {
  EventLoop& loop;
  // The module's side of the named channels; the host answers on the other.
  BinaryMessenger& messenger;
  // The host's command-line arguments, without the program.
  std::vector<std::string> arguments;
  // Emits each change of the view's state, starting with the first one
  // after the module started.
  EventStream<EngineLifecycle>& lifecycle;
  // The engine's surface; none for an engine that offers nothing more.
  ViewSurface* surface = nullptr;
};

// What an entry point leaves running. The engine destroys it first, before
// the messenger and the lifecycle stream it was given.
class RunningModule {
 public:
  RunningModule() = default;
  RunningModule(const RunningModule&) = delete;
  RunningModule& operator=(const RunningModule&) = delete;
  virtual ~RunningModule() = default;
};

// Runs on the engine's loop thread; may start work that goes on after it
// returns and belongs to the module it returns.
using EntryPoint = std::function<std::unique_ptr<RunningModule>(EngineContext& context)>;
using EntryPointLookup = std::function<EntryPoint(std::string_view name)>;

// The app module's entry points, "main" and "popupMain"; an empty function
// for any other name. Defined by the app module.
EntryPoint findEntryPoint(std::string_view name);

}  // namespace sorvane
