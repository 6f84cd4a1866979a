#pragma once

#include <memory>
#include <optional>

#include "app/services/app_updater.h"
#include "app/services/browser_sign_in.h"
#include "app/services/desktop_bridge.h"
#include "app/services/history_store.h"
#include "app/services/secret_store.h"
#include "app/services/sorvane_api.h"
#include "base/http_client.h"

namespace sorvane {

// The long-lived services of one process, created once by
// platformServices() and never replaced. Screens and controllers borrow
// them. The root's own tests use an empty bundle, since they only compare
// its address.
//
// Members are destroyed in reverse order: the desktop bridge removes its
// handler while the messenger still exists, and the HTTP client goes last,
// after the service client that sends through it.
struct AppServices {
  // The one HTTP client of the process; `api` sends through it.
  std::unique_ptr<HttpClient> http;

  std::unique_ptr<HttpSorvaneApi> api;
  std::unique_ptr<WindowsAppUpdater> updater;
  // The stored sign-in ("session" slot).
  std::optional<PlatformSecretStore> secrets;
  // Opens a web page in the user's browser; true when it was handed over.
  OpenUrl openUrl;
  std::unique_ptr<WindowsDesktopBridge> desktop;
  std::unique_ptr<HistoryStore> historyStore;
  // The credential of earlier versions ("apiKey" slot); only ever deleted.
  std::optional<PlatformSecretStore> legacyKeys;
};

}  // namespace sorvane
