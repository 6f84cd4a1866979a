#pragma once

#include <cstdint>

#include "app/popup/popup_controller.h"
#include "base/notifier.h"
#include "engine/key_surface.h"

namespace sorvane {

// Plays the popup card's part where no screens are drawn: asks the host to
// show each new opening at a fixed height, and turns the keys the card
// answers (Escape, Ctrl+Enter) into the controller's calls. Loop thread only;
// `controller` and `keys` must outlive it.
class PopupCardStandIn {
 public:
  // Logical pixels; what a card with a short suggestion measures.
  static constexpr double kHeight = 260;

  PopupCardStandIn(PopupController& controller, KeyInputSurface& keys);
  PopupCardStandIn(const PopupCardStandIn&) = delete;
  PopupCardStandIn& operator=(const PopupCardStandIn&) = delete;

 private:
  void onControllerChanged();
  void onKey(const ViewKeyPress& press);

  PopupController& controller_;
  // The opening for which "show" was sent; none yet.
  std::uint64_t lastShownOpening_ = 0;
  Subscription changes_;
  Subscription keys_;
};

}  // namespace sorvane
