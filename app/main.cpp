#include "app/main.h"

#include <algorithm>

#include "app/platform_services.h"
#include "app/services/legacy_data_migration.h"
#include "app/services/settings_store.h"

namespace sorvane {

bool isJustUpdated(std::span<const std::string> arguments) {
  return std::find(arguments.begin(), arguments.end(), "--updated") != arguments.end();
}

Task<TolvikApp> startApp(std::vector<std::string> arguments) {
  migrateLegacyAppData();

  std::unique_ptr<SettingsStore> store;
  std::optional<std::string> storageError;
  try {
    store = JsonFileSettingsStore::forCurrentUser();
  } catch (const SettingsStoreException& e) {
    storageError = e.message();
  }
  auto settings = std::make_unique<AppSettings>(std::move(store));
  co_await settings->load(std::move(storageError));

  TolvikApp app;
  app.settings = std::move(settings);
  app.justUpdated = isJustUpdated(arguments);
  app.services = platformServices();
  co_return app;
}

}  // namespace sorvane
