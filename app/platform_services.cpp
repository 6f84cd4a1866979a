#include "app/platform_services.h"

#include "app/services/app_info.h"
#include "app/services/browser.h"

namespace sorvane {

std::unique_ptr<AppServices> platformServices(BinaryMessenger& messenger, EventLoop& loop) {
  return platformServices(messenger, loop, sorvaneServer());
}

std::unique_ptr<AppServices> platformServices(BinaryMessenger& messenger, EventLoop& loop, const Uri& server) {
  auto services = std::make_unique<AppServices>();
  services->http = HttpClient::create(loop, {kHttpConnectTimeout, userAgent()});
  services->api = std::make_unique<HttpSorvaneApi>(server, *services->http, kApiTimeout);
  services->updater = std::make_unique<WindowsAppUpdater>(server, kUpdaterTimeout);
  services->secrets = PlatformSecretStore::session(messenger);
  services->openUrl = openInBrowser;
  services->desktop = std::make_unique<WindowsDesktopBridge>(messenger);
  // Without an app folder the history lives in memory for this run only.
  services->historyStore = currentUserHistoryStore(messenger, loop);
  services->legacyKeys = PlatformSecretStore::apiKey(messenger);
  return services;
}

}  // namespace sorvane
