/*
 * Keeps the settings object as JSON on disk. A load reads and parses the file on a worker, then
 * records on the loop thread whether what it found was unusable. A save captures its text and time
 * up front and queues a job that moves such a file aside before writing. The two share that flag
 * through a shared pointer, so the job does not refer to the store itself. The read-only wrapper
 * forwards loads and drops saves.
 */
#include "app/services/settings_store.h"

#include "app/services/app_folder.h"
#include "base/file_io.h"

namespace sorvane {

SettingsStoreException::SettingsStoreException(std::string message)
    : std::runtime_error("SettingsStoreException: " + message), message_(std::move(message)) {}

JsonFileSettingsStore::JsonFileSettingsStore(std::filesystem::path file, EventLoop& loop)
    : file_(std::move(file)), loop_(loop), writes_(loop) {}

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
  struct Loaded {
    std::optional<Json> object;
    const char* error = nullptr;
    bool unusable = false;
  };
  // A missing file is an ordinary first run: no object, no error, flag clear. Broken JSON, or a
  // valid array such as [1], also loads as none but sets the flag.
  auto read = [file = file_]() -> Loaded {
    ReadResult result = readWholeFile(file, kMaxSettingsFileBytes);
    if (result.status == ReadStatus::notFound) return {};
    if (result.status == ReadStatus::tooLarge) return {std::nullopt, kSettingsTooLargeMessage, true};
    if (result.status != ReadStatus::ok) return {std::nullopt, kSettingsReadFailedMessage, true};
    std::optional<Json> parsed = parseJson(result.bytes);
    if (!parsed || !parsed->is_object()) return {std::nullopt, nullptr, true};
    return {std::move(parsed)};
  };
  Task<Loaded> reading = inBackground(std::move(read));
  Loaded loaded = co_await reading;
  // Stored before the throw, so that a failed load still makes the next save move the file aside.
  unusableFileInPlace_->store(loaded.unusable);
  if (loaded.error) throw SettingsStoreException(loaded.error);
  co_return std::move(loaded.object);
}

Task<void> JsonFileSettingsStore::save(Json object) {
  auto write = [file = file_, text = dumpJson(object, 2), unusable = unusableFileInPlace_, now = loop_.wallNow()] {
    if (unusable->load()) {
      // If the move fails, the flag stays set and nothing is overwritten; the next save tries
      // again.
      if (!moveAsideUnreadable(file, now)) throw SettingsStoreException(kSettingsSaveFailedMessage);
      unusable->store(false);
    }
    if (writeFileAtomically(file, text)) throw SettingsStoreException(kSettingsSaveFailedMessage);
  };
  co_await writes_.enqueue(std::move(write));
}

ReadOnlySettingsStore::ReadOnlySettingsStore(std::unique_ptr<JsonFileSettingsStore> store) : store_(std::move(store)) {}

Task<std::optional<Json>> ReadOnlySettingsStore::load() { return store_->load(); }

// The caller sees a normal completion, not an error.
Task<void> ReadOnlySettingsStore::save(Json) { co_return; }

}  // namespace sorvane
