#include "app/popup/popup_card_stand_in.h"

#include "app/state/app_settings.h"
#include "base/task.h"

namespace sorvane {

PopupCardStandIn::PopupCardStandIn(PopupController& controller, KeyInputSurface& keys) : controller_(controller) {
  changes_ = controller_.addListener([this] { onControllerChanged(); });
  keys_ = keys.keyPresses().listen([this](const ViewKeyPress& press) { onKey(press); });
}

void PopupCardStandIn::onControllerChanged() {
  if (!controller_.request() || controller_.openCount() == lastShownOpening_) return;
  lastShownOpening_ = controller_.openCount();
  // Without screens there is no system theme to follow; only an explicit
  // dark choice gives a dark card.
  bool dark = controller_.settings().themeMode() == ThemeMode::dark;
  spawn(controller_.bridge().show(kHeight, dark));
}

void PopupCardStandIn::onKey(const ViewKeyPress& press) {
  if (!controller_.request()) return;
  if (press.key == ViewKeyPress::Key::escape) {
    spawn(controller_.dismiss());
  } else if (press.key == ViewKeyPress::Key::enter && press.control) {
    spawn(controller_.accept());
  }
}

}  // namespace sorvane
