#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/services/settings_store.h"
#include "base/task.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_loop.h"

namespace sorvane::testing_support {

// Sets and removes environment variables for one test and restores every
// one of them, in reverse order, when destroyed. Values are UTF-8.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Supplied by the file of the operating system the tests run on.
std::optional<std::string> environmentVariable(const std::string& name);
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

std::string utf8(const std::filesystem::path& path);

// A fresh, empty APPDATA folder for one test.
class TempAppData {
 public:
  TempAppData() { environment_.set("APPDATA", utf8(folder_.path())); }

  const std::filesystem::path& base() const { return folder_.path(); }
  std::filesystem::path appFolder() const { return base() / "Sorvane"; }
  std::filesystem::path settingsFile() const { return appFolder() / "settings.json"; }

 private:
  TempDir folder_;
  ScopedEnvironment environment_;
};

void writeText(const std::filesystem::path& file, const std::string& text);
std::string readText(const std::filesystem::path& file);

// Drives the loop until `task` has finished and gives its outcome.
template <class T>
T finish(TestLoop& loop, Task<T>& task) {
  loop.runUntilIdle();
  if (!task.done()) throw std::runtime_error("the task did not finish");
  return task.await_resume();
}

// A real file store with a record of every save asked of it, so that tests
// can tell "nothing was written" from "the write failed".
class RecordingSettingsStore final : public SettingsStore {
 public:
  struct Save {
    Json object;
    std::optional<std::string> failure;  // the store's message, when it failed
    bool finished = false;
  };

  explicit RecordingSettingsStore(std::filesystem::path file) : store_(std::move(file)) {}

  Task<std::optional<Json>> load() override {
    ++loads_;
    return store_.load();
  }
  Task<void> save(Json object) override;

  int loads() const { return loads_; }
  const std::vector<Save>& saves() const { return *saves_; }

 private:
  JsonFileSettingsStore store_;
  int loads_ = 0;
  std::shared_ptr<std::vector<Save>> saves_ = std::make_shared<std::vector<Save>>();
};

}  // namespace sorvane::testing_support
