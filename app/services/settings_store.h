#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/event_loop.h"
#include "base/json.h"
#include "base/task.h"
#include "base/write_chain.h"

namespace sorvane {

// The one failure of the settings stores. `message` is worded for the user;
// what() is "SettingsStoreException: " + message.
class SettingsStoreException : public std::runtime_error {
 public:
  explicit SettingsStoreException(std::string message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

inline constexpr char kNoAppFolderMessage[] = "Couldn't find your app data folder, so settings won't be saved.";
inline constexpr char kSettingsReadFailedMessage[] = "Couldn't read your saved settings.";
inline constexpr char kSettingsSaveFailedMessage[] = "Couldn't save your settings.";
inline constexpr char kSettingsTooLargeMessage[] = "Your saved settings file is too large to read.";

// Far above any real settings file (a few hundred bytes, some kilobytes
// with long application lists); a larger one is refused unread.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 1024 * 1024;

// Where the settings object is kept between runs. Loop thread only.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The saved object, or none when nothing usable is saved. Fails with
  // SettingsStoreException when the saved data exists but cannot be read.
  virtual Task<std::optional<Json>> load() = 0;
  // Writes `object` whole. Fails with SettingsStoreException.
  virtual Task<void> save(Json object) = 0;
};

// "settings.json": one JSON object, two-space indentation. Saves are taken
// as a snapshot when requested and land in request order, each through a
// temporary file renamed over the settings file; file work runs on workers.
// A file that the last load could not use (unreadable, too large, not a
// JSON object) is renamed to "settings.json.unreadable-<UTC time>" by the
// next save before it writes, so nothing the user had is lost.
class JsonFileSettingsStore final : public SettingsStore {
 public:
  explicit JsonFileSettingsStore(std::filesystem::path file, EventLoop& loop = EventLoop::current());

  // The store in the current user's app folder; fails with
  // SettingsStoreException when there is no app folder.
  static std::unique_ptr<JsonFileSettingsStore> forCurrentUser();
  // The file that store uses; none without an app folder.
  static std::optional<std::filesystem::path> currentUserFile();

  const std::filesystem::path& file() const { return file_; }

  Task<std::optional<Json>> load() override;
  Task<void> save(Json object) override;

 private:
  std::filesystem::path file_;
  EventLoop& loop_;
  // Written by loads on the loop thread, read and cleared by the write job
  // on a worker; the write chain runs one job at a time.
  std::shared_ptr<std::atomic<bool>> unusableFileInPlace_ = std::make_shared<std::atomic<bool>>(false);
  WriteChain writes_;
};

// Reads what the file store reads and never writes: for processes that must
// leave the settings file to the main process.
class ReadOnlySettingsStore final : public SettingsStore {
 public:
  explicit ReadOnlySettingsStore(std::unique_ptr<JsonFileSettingsStore> store);

  Task<std::optional<Json>> load() override;
  Task<void> save(Json object) override;

 private:
  std::unique_ptr<JsonFileSettingsStore> store_;
};

}  // namespace sorvane
