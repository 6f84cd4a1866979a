#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/popup/popup_card_stand_in.h"
#include "app/popup/popup_controller.h"
#include "app/services/popup_bridge.h"
#include "app/services/sorvane_api.h"
#include "app/services/uri.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "base/http_client.h"
#include "engine/entry_point.h"

namespace sorvane {

class RunningPopup;

// What an engine with screens shows of the popup: the card over the
// controller. Destroyed before the controller.
class PopupCardView {
 public:
  PopupCardView() = default;
  PopupCardView(const PopupCardView&) = delete;
  PopupCardView& operator=(const PopupCardView&) = delete;
  virtual ~PopupCardView() = default;
};

// Runs once the controller exists and before "ready" is sent, so the card
// is there for the first "open". May return nothing.
using BuildPopupCard = std::function<std::unique_ptr<PopupCardView>(RunningPopup& popup)>;

// What the popup host process's module leaves running: settings of its own
// over a read-only store, its own service client and account state, the
// popup channel's client and the popup controller. Destroyed in reverse
// order of that list, the controller first. An engine that draws no card
// but passes on its keys gets a stand-in for the card.
class RunningPopup final : public RunningModule {
 public:
  // `context` as the engine hands it to "popupMain"; `server` is the
  // service's base URI.
  RunningPopup(EngineContext& context, const Uri& server, const BuildPopupCard& buildCard = nullptr);
  ~RunningPopup() override;

  AppSettings& settings() { return *settings_; }
  AccountController& account() { return *account_; }
  ChannelPopupBridge& bridge() { return *bridge_; }
  PopupController& controller() { return *controller_; }

 private:
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<HttpSorvaneApi> api_;
  std::unique_ptr<AccountController> account_;
  std::unique_ptr<ChannelPopupBridge> bridge_;
  std::unique_ptr<PopupController> controller_;
  std::unique_ptr<PopupCardView> card_;
  // Where the engine draws no card.
  std::unique_ptr<PopupCardStandIn> standIn_;
};

// The start of the popup host process's module: builds everything above
// against sorvaneServer() and tells the host with "ready" that the popup
// takes requests. The settings file is read at each opening and never
// written by this process; without an app folder the settings keep their
// defaults.
std::unique_ptr<RunningPopup> runPopup(EngineContext& context);
// The same against another service, for tests, and with the card an
// engine with screens builds.
std::unique_ptr<RunningPopup> runPopup(EngineContext& context, const Uri& server,
                                       const BuildPopupCard& buildCard = nullptr);

}  // namespace sorvane
