#include "app/main.h"

#include <algorithm>

#include "app/platform_services.h"
#include "app/services/app_info.h"
#include "app/services/legacy_data_migration.h"
#include "app/services/settings_store.h"

namespace sorvane {

bool isJustUpdated(std::span<const std::string> arguments) {
  return std::find(arguments.begin(), arguments.end(), "--updated") != arguments.end();
}

Task<TolvikApp> loadApp(std::vector<std::string> arguments) {
  migrateLegacyAppData();

  std::unique_ptr<SettingsStore> store;
  std::optional<std::string> storageError;
  try {
    store = JsonFileSettingsStore::forCurrentUser();
  } catch (const SettingsStoreException& e) {
    storageError = e.message();
  }
  auto settings = std::make_unique<AppSettings>(std::move(store));
  Task<void> loading = settings->load(std::move(storageError));
  co_await loading;

  TolvikApp app;
  app.settings = std::move(settings);
  app.justUpdated = isJustUpdated(arguments);
  co_return app;
}

Task<TolvikApp> startApp(std::vector<std::string> arguments, BinaryMessenger& messenger, EventLoop& loop) {
  return startApp(std::move(arguments), messenger, loop, sorvaneServer());
}

Task<TolvikApp> startApp(std::vector<std::string> arguments, BinaryMessenger& messenger, EventLoop& loop, Uri server) {
  Task<TolvikApp> loading = loadApp(std::move(arguments));
  TolvikApp app = co_await loading;
  app.services = platformServices(messenger, loop, server);
  co_return app;
}

}  // namespace sorvane
