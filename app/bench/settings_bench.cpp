// Settings persistence end to end on a real loop and real files: a setter
// until its file is on disk, and the start-up load of a well-filled file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/state/app_settings.h"
#include "base/file_io.h"
#include "base/run_loop.h"
#include "base/testing/temp_dir.h"

namespace sorvane {
namespace {

constexpr auto kTimeout = std::chrono::seconds(10);

std::unique_ptr<AppSettings> settingsAt(const std::filesystem::path& file) {
  return std::make_unique<AppSettings>(std::make_unique<JsonFileSettingsStore>(file));
}

void settingsSaveToDisk(benchmark::State& state) {
  RunLoop loop;
  testing_support::TempDir folder;
  auto settings = settingsAt(folder.path() / "settings.json");
  Task<void> loading = settings->load(std::nullopt);
  loop.runUntil([&] { return loading.done(); }, kTimeout);

  bool teal = false;
  for (auto _ : state) {
    teal = !teal;
    settings->setAccentColor(teal ? AccentColor::teal : AccentColor::rose);
    if (!loop.runUntil([&] { return settings->pendingSaves() == 0; }, kTimeout)) {
      state.SkipWithError("save did not finish");
      break;
    }
  }
  if (settings->storageError()) state.SkipWithError(settings->storageError()->c_str());
}
BENCHMARK(settingsSaveToDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A file as a long-time user has it: every key set, a few dozen apps.
std::string realisticFile() {
  AppSettings settings(nullptr);
  settings.completeSetup();
  settings.setThemeMode(ThemeMode::dark);
  settings.setScope(WorkScope::selectedApps);
  for (int i = 0; i < 30; ++i) {
    settings.addApp(TargetApp("Application " + std::to_string(i), "application" + std::to_string(i) + ".exe"));
    settings.excludeApp(TargetApp("Excluded " + std::to_string(i), "excluded" + std::to_string(i) + ".exe"));
  }
  settings.setNotifiedVersion("1.3.0");
  settings.setTranslateLanguage("Portuguese");
  settings.setAccentColor(AccentColor::purple);
  settings.setHistoryEnabled(true);
  (void)settings.deviceId();
  return dumpJson(settings.toJson(), 2);
}

void settingsLoadRealisticFile(benchmark::State& state) {
  RunLoop loop;
  testing_support::TempDir folder;
  std::filesystem::path file = folder.path() / "settings.json";
  std::string text = realisticFile();
  if (writeFileAtomically(file, text)) {
    state.SkipWithError("cannot write the file");
    return;
  }
  for (auto _ : state) {
    auto settings = settingsAt(file);
    Task<void> loading = settings->load(std::nullopt);
    if (!loop.runUntil([&] { return loading.done(); }, kTimeout)) {
      state.SkipWithError("load did not finish");
      break;
    }
    benchmark::DoNotOptimize(settings->selectedApps().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(settingsLoadRealisticFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Long application lists up to the largest file the store reads; the time
// should grow in step with the entries.
void settingsLoadManyApps(benchmark::State& state) {
  RunLoop loop;
  testing_support::TempDir folder;
  std::filesystem::path file = folder.path() / "settings.json";
  Json apps = Json::array();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    apps.push_back(Json{{"name", "A"}, {"executable", "app" + std::to_string(i) + ".exe"}});
  }
  std::string text = dumpJson(Json{{"version", 1}, {"deviceId", "Device-ID-0001"}, {"selectedApps", apps}});
  if (writeFileAtomically(file, text)) {
    state.SkipWithError("cannot write the file");
    return;
  }
  for (auto _ : state) {
    auto settings = settingsAt(file);
    Task<void> loading = settings->load(std::nullopt);
    if (!loop.runUntil([&] { return loading.done(); }, kTimeout)) {
      state.SkipWithError("load did not finish");
      break;
    }
    benchmark::DoNotOptimize(settings->selectedApps().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(settingsLoadManyApps)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvane

BENCHMARK_MAIN();
