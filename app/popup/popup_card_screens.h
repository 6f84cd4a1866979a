#pragma once

// The popup card on the Qt engine: the PopupApp root over the popup
// controller, shown as the whole content of the engine's window.

#include <QQuickItem>
#include <memory>

#include "app/popup/popup_app.h"
#include "app/popup/ui_popup.h"

class QQmlContext;

namespace sorvane {

class QtSurface;

class PopupCardScreens final : public PopupCardView {
 public:
  // Builds the root in `surface`'s engine and shows it in its window; a
  // QML error is a std::runtime_error with its text. `surface` and
  // `controller` must outlive this object.
  PopupCardScreens(QtSurface& surface, PopupController& controller);
  // Takes the root off the window, then destroys it before the adapter.
  ~PopupCardScreens() override;

  QQuickItem& item() { return *item_; }
  UiPopup& popup() { return popup_; }

 private:
  QtSurface& surface_;
  UiPopup popup_;
  std::unique_ptr<QQmlContext> context_;
  std::unique_ptr<QQuickItem> item_;
};

// "popupMain" on a Qt surface: the popup's module with the card built on
// `surface`, against the service at `server`.
std::unique_ptr<RunningPopup> runPopupCard(EngineContext& context, QtSurface& surface, const Uri& server);

}  // namespace sorvane
