#include "app/ui/ui_entry_points.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

#include "app/main_module.h"
#include "app/popup/popup_card_screens.h"
#include "app/services/app_info.h"
#include "app/state/platform_controllers.h"
#include "app/ui/ui_root.h"
#include "engine/qt/qt_surface.h"

namespace sorvane {

namespace {

// The screens on the Qt engine's window, taken off it before they go.
class QtScreens final : public ModuleScreens {
 public:
  QtScreens(QtSurface& surface, const UiSources& sources)
      : surface_(surface) {
    // English (United States) is the only locale the screens support.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    surface_.qmlEngine().setUiLanguage(QStringLiteral("en_US"));
    root_ = std::make_unique<UiRoot>(surface_.qmlEngine(), sources);
    surface_.window().setTitle(QStringLiteral("Sorvane"));
    surface_.setContent(&root_->item());
  }
  ~QtScreens() override {
    surface_.setContent(nullptr);
    root_.reset();
  }

 private:
  QtSurface& surface_;
  std::unique_ptr<UiRoot> root_;
};

std::unique_ptr<ModuleScreens> buildQtScreens(QtSurface& surface, TolvikApp& app, TolvikAppState& root) {
  // The first build's order of creation: history, writing, create, then
  // desktop, whose creation sends the whole desktop state to the host.
  HistoryController& history = realController(root.history());
  WritingController& writing = realController(root.writing());
  CreateController& create = realController(root.create());
  DesktopController& desktop = realController(root.desktop());
  UiSources sources{
      *app.settings, *app.services, realController(root.account()), realController(root.update()), history, writing,
      create,        desktop};
  return std::make_unique<QtScreens>(surface, sources);
}

}  // namespace

EntryPoint findUiEntryPoint(std::string_view name) {
  if (name == "main") {
    return [](EngineContext& context) -> std::unique_ptr<RunningModule> {
      auto* surface = dynamic_cast<QtSurface*>(context.surface);
      if (!surface) return runMainModule(context);
      return runMainModule(
          context, [surface](TolvikApp& app, TolvikAppState& root) { return buildQtScreens(*surface, app, root); });
    };
  }
  if (name == "popupMain") {
    return [](EngineContext& context) -> std::unique_ptr<RunningModule> {
      auto* surface = dynamic_cast<QtSurface*>(context.surface);
      if (!surface) return runPopup(context);
      return runPopupCard(context, *surface, sorvaneServer());
    };
  }
  return findEntryPoint(name);
}

}  // namespace sorvane
