/*
 * Creates the QML root of the card with the adapter as its `popup` property and makes it the
 * content of the surface's window. runPopupCard wraps this in a builder that runPopup calls while
 * it is still constructing the module. Teardown runs backwards: off the window, then the item,
 * then its context, and last the adapter its bindings read.
 */
#include "app/popup/popup_card_screens.h"

#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <stdexcept>

#include "app/ui/ui_root.h"
#include "engine/qt/qt_surface.h"

namespace sorvane {

PopupCardScreens::PopupCardScreens(QtSurface& surface, PopupController& controller)
    : surface_(surface), popup_(controller) {
  QQmlEngine& engine = surface_.qmlEngine();
  UiRoot::prepareEngine(engine);
  // English (United States) is the only locale the card supports.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  engine.setUiLanguage(QStringLiteral("en_US"));
  // Owned here, never by the JavaScript collector.
  QQmlEngine::setObjectOwnership(&popup_, QQmlEngine::CppOwnership);

  context_ = std::make_unique<QQmlContext>(engine.rootContext());
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(kQmlModuleBase) + QStringLiteral("popup/PopupApp.qml")));
  // `popup` is set before the root's bindings are first evaluated, so they don't start from a
  // missing adapter.
  QObject* created =
      component.createWithInitialProperties({{QStringLiteral("popup"), QVariant::fromValue(&popup_)}}, context_.get());
  if (!created) throw std::runtime_error("the popup card could not be built: " + component.errorString().toStdString());
  auto* item = qobject_cast<QQuickItem*>(created);
  // Nothing owns the object yet, so it is deleted by hand before the throw.
  if (!item) {
    delete created;
    throw std::runtime_error("the popup root is not an item");
  }
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  item_.reset(item);
  surface_.window().setTitle(QStringLiteral("Sorvane"));
  surface_.setContent(item_.get());
}

PopupCardScreens::~PopupCardScreens() {
  surface_.setContent(nullptr);
  item_.reset();
  context_.reset();
}

std::unique_ptr<RunningPopup> runPopupCard(EngineContext& context, QtSurface& surface, const Uri& server) {
  return runPopup(context, server, [&surface](RunningPopup& popup) -> std::unique_ptr<PopupCardView> {
    return std::make_unique<PopupCardScreens>(surface, popup.controller());
  });
}

}  // namespace sorvane
