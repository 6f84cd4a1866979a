#include "app/services/settings_store.h"

#include "app/services/app_folder.h"
#include "base/file_io.h"

namespace sorvane {

SettingsStoreException::SettingsStoreException(std::string message)
    : std::runtime_error("SettingsStoreException: " + message), message_(std::move(message)) {}

JsonFileSettingsStore::JsonFileSettingsStore(std::filesystem::path file, EventLoop& loop)
    : file_(std::move(file)), writes_(loop) {}

std::optional<std::filesystem::path> JsonFileSettingsStore::currentUserFile() {
  std::optional<std::filesystem::path> folder = appFolder();
  if (!folder) return std::nullopt;
  return *folder / "settings.json";
}

std::unique_ptr<JsonFileSettingsStore> JsonFileSettingsStore::forCurrentUser() {
  std::optional<std::filesystem::path> file = currentUserFile();
  if (!file) throw SettingsStoreException(kNoAppFolderMessage);
  return std::make_unique<JsonFileSettingsStore>(*std::move(file));
}

// GCC 12 frees the captures of a lambda written inside a co_await
// expression twice, so the jobs below are named first.

Task<std::optional<Json>> JsonFileSettingsStore::load() {
  auto read = [file = file_]() -> std::optional<Json> {
    ReadResult result = readWholeFile(file);
    if (result.status == ReadStatus::notFound) return std::nullopt;
    if (result.status != ReadStatus::ok) throw SettingsStoreException(kSettingsReadFailedMessage);
    std::optional<Json> parsed = parseJson(result.bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
  };
  std::optional<Json> object = co_await inBackground(std::move(read));
  co_return object;
}

Task<void> JsonFileSettingsStore::save(Json object) {
  auto write = [file = file_, text = dumpJson(object, 2)] {
    if (writeFileAtomically(file, text)) throw SettingsStoreException(kSettingsSaveFailedMessage);
  };
  co_await writes_.enqueue(std::move(write));
}

ReadOnlySettingsStore::ReadOnlySettingsStore(std::unique_ptr<JsonFileSettingsStore> store) : store_(std::move(store)) {}

Task<std::optional<Json>> ReadOnlySettingsStore::load() { return store_->load(); }

Task<void> ReadOnlySettingsStore::save(Json) { co_return; }

}  // namespace sorvane
