// The app module's entry points, as the UI engine finds them by name.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/main.h"
#include "base/task.h"
#include "engine/entry_point.h"

namespace sorvane {

namespace {

// "main": the start of the main process's app (legacy data moved, settings
// loaded from the user's folder, services built), then the app it gave,
// kept for as long as the engine runs the module. The root state with its
// controllers and screens is built on this app once the app core provides
// its controllers.
class MainModule final : public RunningModule {
 public:
  explicit MainModule(EngineContext& context) { spawn(start(std::weak_ptr<State>(state_), context.arguments)); }

 private:
  struct State {
    std::optional<TolvikApp> app;
  };

  // The module may be gone when the start-up finishes: then its app is
  // dropped here instead of being kept.
  static Task<void> start(std::weak_ptr<State> state, std::vector<std::string> arguments) {
    TolvikApp app = co_await startApp(std::move(arguments));
    if (std::shared_ptr<State> live = state.lock()) live->app = std::move(app);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// "popupMain": the popup host process's module. The popup's controller and
// card belong to the app core and are not in it yet, so this module starts
// nothing and shows nothing.
class PopupModule final : public RunningModule {};

}  // namespace

EntryPoint findEntryPoint(std::string_view name) {
  if (name == "main") {
    return
        [](EngineContext& context) -> std::unique_ptr<RunningModule> { return std::make_unique<MainModule>(context); };
  }
  if (name == "popupMain") {
    return [](EngineContext&) -> std::unique_ptr<RunningModule> { return std::make_unique<PopupModule>(); };
  }
  return {};
}

}  // namespace sorvane
