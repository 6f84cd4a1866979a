#include "app/popup/popup_app.h"

#include <utility>

#include "app/services/app_info.h"
#include "app/services/secret_store.h"
#include "app/services/settings_store.h"
#include "base/task.h"

namespace sorvane {

namespace {

constexpr Millis kConnectTimeout{15'000};

}  // namespace

RunningPopup::RunningPopup(EngineContext& context, const Uri& server, const BuildPopupCard& buildCard) {
  std::unique_ptr<SettingsStore> store;
  std::optional<std::string> storeError;
  try {
    store = std::make_unique<ReadOnlySettingsStore>(JsonFileSettingsStore::forCurrentUser());
  } catch (const SettingsStoreException& e) {
    storeError = e.message();
  }
  settings_ = std::make_unique<AppSettings>(std::move(store));

  // The same client as the main process's: its own connections, the app's
  // user agent and the usual time limits.
  client_ = HttpClient::create(context.loop, {kConnectTimeout, userAgent()});
  api_ = std::make_unique<HttpSorvaneApi>(server, *client_, HttpSorvaneApi::kDefaultTimeout);
  // The popup host process serves the credentials channel too. Only the
  // main app clears credentials of earlier versions, so no legacy store.
  account_ = std::make_unique<AccountController>(*api_, *settings_, PlatformSecretStore::session(context.messenger));

  bridge_ = std::make_unique<ChannelPopupBridge>(context.messenger);
  controller_ = std::make_unique<PopupController>(*settings_, std::move(storeError), *account_, *api_, *bridge_);
  if (buildCard) card_ = buildCard(*this);
  if (!card_) {
    if (auto* keys = dynamic_cast<KeyInputSurface*>(context.surface)) {
      standIn_ = std::make_unique<PopupCardStandIn>(*controller_, *keys);
    }
  }
  spawn(bridge_->ready());
}

RunningPopup::~RunningPopup() {
  // The card listens to the controller, which goes before the rest.
  card_.reset();
  standIn_.reset();
  controller_.reset();
}

std::unique_ptr<RunningPopup> runPopup(EngineContext& context) { return runPopup(context, sorvaneServer()); }

std::unique_ptr<RunningPopup> runPopup(EngineContext& context, const Uri& server, const BuildPopupCard& buildCard) {
  return std::make_unique<RunningPopup>(context, server, buildCard);
}

}  // namespace sorvane
