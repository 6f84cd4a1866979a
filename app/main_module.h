#pragma once

#include <functional>
#include <memory>

#include "app/app.h"
#include "engine/entry_point.h"

namespace sorvane {

// What an engine with screens builds on top of the started root: the screen
// tree with whatever borrows the controllers. Destroyed before the root
// disposes its controllers.
class ModuleScreens {
 public:
  ModuleScreens() = default;
  ModuleScreens(const ModuleScreens&) = delete;
  ModuleScreens& operator=(const ModuleScreens&) = delete;
  virtual ~ModuleScreens() = default;
};

// Runs once the root state has started. It must create the controllers the
// first build of the screens uses (history, writing, create, desktop, in
// that order), since the desktop controller's creation sends the whole
// desktop state to the host. May return nothing.
using BuildScreens = std::function<std::unique_ptr<ModuleScreens>(TolvikApp& app, TolvikAppState& root)>;

// The first build without screens: the controllers are made at once.
std::unique_ptr<ModuleScreens> buildWithoutScreens(TolvikApp& app, TolvikAppState& root);

// "main": legacy data moved, settings loaded from the user's folder,
// services built over the context's messenger, then the root state with the
// real controllers and `buildScreens` over it, all kept for as long as the
// engine keeps the module.
std::unique_ptr<RunningModule> runMainModule(EngineContext& context, BuildScreens buildScreens = buildWithoutScreens);

}  // namespace sorvane
