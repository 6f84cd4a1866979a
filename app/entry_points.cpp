// The app module's entry points, as the UI engine finds them by name.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/main.h"
#include "app/main_module.h"
#include "app/platform_services.h"
#include "app/popup/popup_app.h"
#include "app/state/platform_controllers.h"
#include "base/task.h"
#include "engine/entry_point.h"

namespace sorvane {

namespace {

AppLifecycleState appLifecycleOf(EngineLifecycle state) {
  switch (state) {
    case EngineLifecycle::resumed:
      return AppLifecycleState::resumed;
    case EngineLifecycle::inactive:
      return AppLifecycleState::inactive;
    case EngineLifecycle::hidden:
      return AppLifecycleState::hidden;
  }
  return AppLifecycleState::inactive;
}

class MainModule final : public RunningModule {
 public:
  MainModule(EngineContext& context, BuildScreens buildScreens) {
    state_->buildScreens = std::move(buildScreens);
    State* state = state_.get();
    state->forwarding = context.lifecycle.listen(
        [state](const EngineLifecycle& change) { state->lifecycle.emit(appLifecycleOf(change)); });
    spawn(start(std::weak_ptr<State>(state_), context));
  }

 private:
  // Destroyed from the bottom up: the screens let go of the controllers,
  // the root disposes them, then the lifecycle goes quiet, then the
  // services and the settings go, all while the engine's messenger still
  // exists.
  struct State {
    BuildScreens buildScreens;
    std::optional<TolvikApp> app;
    EventStream<AppLifecycleState> lifecycle;
    Subscription forwarding;
    std::unique_ptr<TolvikAppState> root;
    std::unique_ptr<ModuleScreens> screens;
  };

  // The module may be gone when the settings have loaded; then the engine's
  // messenger may be too, so nothing is built on it.
  static Task<void> start(std::weak_ptr<State> weak, EngineContext& context) {
    Task<TolvikApp> loading = loadApp(context.arguments);
    TolvikApp app = co_await loading;
    std::shared_ptr<State> state = weak.lock();
    if (!state) co_return;

    app.services = platformServices(context.messenger, context.loop);
    state->app = std::move(app);
    state->root = std::make_unique<TolvikAppState>(
        *state->app, std::make_unique<PlatformControllerFactory>(context.loop), state->lifecycle, context.loop);
    TolvikAppState& root = *state->root;
    root.start();
    state->screens = state->buildScreens(*state->app, root);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::unique_ptr<ModuleScreens> buildWithoutScreens(TolvikApp&, TolvikAppState& root) {
  // What the first build of the screens creates; with none to draw they are
  // made at once.
  root.history();
  root.writing();
  root.create();
  root.desktop();
  return nullptr;
}

std::unique_ptr<RunningModule> runMainModule(EngineContext& context, BuildScreens buildScreens) {
  return std::make_unique<MainModule>(context, std::move(buildScreens));
}

EntryPoint findEntryPoint(std::string_view name) {
  if (name == "main") {
    return [](EngineContext& context) -> std::unique_ptr<RunningModule> { return runMainModule(context); };
  }
  if (name == "popupMain") {
    return [](EngineContext& context) -> std::unique_ptr<RunningModule> { return runPopup(context); };
  }
  return {};
}

}  // namespace sorvane
