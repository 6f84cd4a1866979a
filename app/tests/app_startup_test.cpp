/*
 * Follows the start of the app from its folder on disk to a running set of services. The tests
 * first cover the pieces, namely the folder path, the copy of older data and the update argument,
 * and then startApp, which joins them: old data is copied, settings are loaded from the new
 * folder, and services are built. The environment decides where the data folder is, so a test sets
 * it up before it calls the code. Startup and saving run as tasks on a test loop, which has to be
 * driven before results can be read.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/main.h"
#include "app/platform_services.h"
#include "app/services/app_folder.h"
#include "app/services/app_info.h"
#include "app/services/legacy_data_migration.h"
#include "app/tests/test_support.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using testing_support::finish;
using testing_support::readText;
using testing_support::ScopedEnvironment;
using testing_support::TempAppData;
using testing_support::writeText;

// No APPDATA, and none of the fallbacks the Linux edition would use.
void unsetAppDataFolders(ScopedEnvironment& environment) {
  for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) environment.unset(name);
}

// Directory order is unspecified, so the names are sorted before tests compare them with a fixed
// list. A missing folder throws here, which makes the test fail rather than pass as empty.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(testing_support::utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AppFolder, IsSorvaneInsideAppData) {
  TempAppData appData;
  EXPECT_EQ(appDataFolder(), appData.base());
  EXPECT_EQ(appFolder(), appData.base() / "Sorvane");
  // Asking for the path must not create the folder, because an existing folder stops the
  // migration.
  EXPECT_FALSE(fs::exists(appData.appFolder()));
}

// One old folder is chosen as a whole and the files of the two are not mixed. The old files are
// copied, not moved, so the source folder still holds both afterwards.
TEST(MigrateLegacyAppData, CopiesFromNerimoWhenBothOldFoldersExist) {
  TempAppData appData;
  writeText(appData.base() / "Nerimo" / "settings.json", R"({"themeMode": "dark"})");
  writeText(appData.base() / "Nerimo" / "history.dat", "nerimo history");
  writeText(appData.base() / "Tolvik" / "settings.json", R"({"themeMode": "light"})");
  writeText(appData.base() / "Tolvik" / "history.dat", "tolvik history");

  migrateLegacyAppData();

  EXPECT_EQ(readText(appData.appFolder() / "settings.json"), R"({"themeMode": "dark"})");
  EXPECT_EQ(readText(appData.appFolder() / "history.dat"), "nerimo history");
  EXPECT_EQ(filesIn(appData.appFolder()), (std::vector<std::string>{"history.dat", "settings.json"}));
  EXPECT_EQ(filesIn(appData.base() / "Nerimo"), (std::vector<std::string>{"history.dat", "settings.json"}));
}

// Only known file names are taken over: other.txt stays behind, and the absent settings file is no
// error.
TEST(MigrateLegacyAppData, CopiesOnlyTheFilesTheOldFolderHas) {
  TempAppData appData;
  writeText(appData.base() / "Tolvik" / "history.dat", "only history");
  writeText(appData.base() / "Tolvik" / "other.txt", "not ours");

  migrateLegacyAppData();

  EXPECT_EQ(filesIn(appData.appFolder()), (std::vector<std::string>{"history.dat"}));
  EXPECT_EQ(readText(appData.appFolder() / "history.dat"), "only history");
}

// The mere existence of the new folder ends the migration, so a later start can't overwrite
// current data with old files.
TEST(MigrateLegacyAppData, LeavesAnExistingSorvaneFolderAloneEvenWhenEmpty) {
  TempAppData appData;
  fs::create_directories(appData.appFolder());
  writeText(appData.base() / "Nerimo" / "settings.json", "{}");
  migrateLegacyAppData();
  EXPECT_TRUE(filesIn(appData.appFolder()).empty());
}

TEST(MigrateLegacyAppData, DoesNothingWithoutAnOldFolderOrWithoutAppData) {
  {
    TempAppData appData;
    // A plain file under the old folder's name is no source, and the new folder must not be
    // created for it.
    writeText(appData.base() / "Nerimo", "a file, not a folder");
    migrateLegacyAppData();
    EXPECT_FALSE(fs::exists(appData.appFolder()));
  }
  {
    // Runs in its own block, after the temporary data folder of the first part has gone out of
    // scope.
    ScopedEnvironment environment;
    unsetAppDataFolders(environment);
    EXPECT_NO_THROW(migrateLegacyAppData());
  }
}

TEST(MigrateLegacyAppData, CopiesOnlyRegularFiles) {
  TempAppData appData;
  writeText(appData.base() / "Nerimo" / "settings.json", "{}");
  // A directory that carries an expected file name is skipped, while the regular file beside it is
  // still copied.
  fs::create_directories(appData.base() / "Nerimo" / "history.dat" / "inner");
  migrateLegacyAppData();
  EXPECT_EQ(filesIn(appData.appFolder()), (std::vector<std::string>{"settings.json"}));
}

// The argument may stand at any position, but case, spaces and an attached value all make it a
// different one.
TEST(IsJustUpdated, CountsOnlyTheExactArgument) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false},
      {{"--updated"}, true},
      {{"--background", "--updated"}, true},
      {{"--Updated"}, false},
      {{"--UPDATED"}, false},
      {{"--updated=1"}, false},
      {{"--updated "}, false},
      {{" --updated"}, false},
      {{"-updated"}, false},
      {{"updated"}, false},
  };
  for (const auto& [arguments, expected] : cases) {
    // back() is undefined on an empty vector, hence the separate text for that case.
    EXPECT_EQ(isJustUpdated(arguments), expected) << (arguments.empty() ? "(none)" : arguments.back());
  }
}

// The settings exist only in the old folder, so reading "legacy-device-7" proves that the copy
// came before the load.
TEST(StartApp, MigratesThenLoadsTheSettingsFromTheAppFolder) {
  TestLoop loop;
  TempAppData appData;
  writeText(appData.base() / "Tolvik" / "settings.json",
            R"({"deviceId": "legacy-device-7", "setupComplete": true, "accentColor": "teal"})");

  InProcessMessenger messenger(loop);
  // The task stays in a named variable because finish drives the loop until this same task has its
  // result.
  Task<TolvikApp> starting = startApp({"--background", "--updated"}, messenger.app(), loop);
  TolvikApp app = finish(loop, starting);

  ASSERT_TRUE(app.settings);
  ASSERT_TRUE(app.services);
  EXPECT_TRUE(app.justUpdated);
  EXPECT_EQ(app.settings->storageError(), std::nullopt);
  EXPECT_EQ(app.settings->deviceId(), "legacy-device-7");
  EXPECT_TRUE(app.settings->setupComplete());
  EXPECT_EQ(app.settings->accentColor(), AccentColor::teal);
  EXPECT_TRUE(app.services->openUrl);

  app.settings->setThemeMode(ThemeMode::dark);
  // The setter only starts the save; the loop must run before the file holds the new theme.
  loop.runUntilIdle();
  EXPECT_EQ(Json::parse(readText(appData.settingsFile()))["themeMode"], "dark");
  // Saving goes to the new folder alone, so the old file keeps its exact text.
  EXPECT_EQ(readText(appData.base() / "Tolvik" / "settings.json"),
            R"({"deviceId": "legacy-device-7", "setupComplete": true, "accentColor": "teal"})");
}

TEST(StartApp, RunsOnDefaultsWithAMessageWhenThereIsNoAppDataFolder) {
  TestLoop loop;
  ScopedEnvironment environment;
  unsetAppDataFolders(environment);

  InProcessMessenger messenger(loop);
  // The argument with a value attached is not the exact one, so this start doesn't count as just
  // updated.
  Task<TolvikApp> starting = startApp({"--updated=yes"}, messenger.app(), loop);
  TolvikApp app = finish(loop, starting);

  EXPECT_FALSE(app.justUpdated);
  EXPECT_EQ(app.settings->storageError(), "Couldn't find your app data folder, so settings won't be saved.");
  // An id is still made without a store: 32 hex digits and 4 hyphens give 36 characters.
  EXPECT_TRUE(std::regex_match(app.settings->deviceId(), std::regex("^[0-9a-f-]{36}$")));
  EXPECT_FALSE(app.settings->setupComplete());

  // Without a store a change stays in memory and the message stays.
  app.settings->setThemeMode(ThemeMode::light);
  loop.runUntilIdle();
  EXPECT_EQ(app.settings->themeMode(), ThemeMode::light);
  EXPECT_EQ(app.settings->pendingSaves(), 0u);
  EXPECT_EQ(app.settings->storageError(), "Couldn't find your app data folder, so settings won't be saved.");

  // Without an app folder the history is kept in memory for this run.
  EXPECT_NE(dynamic_cast<InMemoryHistoryStore*>(app.services->historyStore.get()), nullptr);
}

TEST(PlatformServices, BuildsEveryServiceAgainstTheServiceOrigin) {
  TestLoop loop;
  TempAppData appData;
  InProcessMessenger messenger(loop);

  std::unique_ptr<AppServices> services = platformServices(messenger.app(), loop);

  ASSERT_TRUE(services->http);
  ASSERT_TRUE(services->api);
  EXPECT_EQ(services->api->baseUri(), sorvaneServer());
  // The two clients have separate limits, 45 seconds for the API and 30 for the updater; the
  // checks also catch a swap.
  EXPECT_EQ(services->api->timeout(), Millis(45'000));
  ASSERT_TRUE(services->updater);
  EXPECT_EQ(services->updater->baseUri(), sorvaneServer());
  EXPECT_EQ(services->updater->timeout(), Millis(30'000));
  ASSERT_TRUE(services->secrets);
  // The session and the older API key must use different slots, or one would overwrite the other.
  EXPECT_EQ(services->secrets->slot(), CredentialSlot::session);
  ASSERT_TRUE(services->legacyKeys);
  EXPECT_EQ(services->legacyKeys->slot(), CredentialSlot::apiKey);
  EXPECT_TRUE(services->openUrl);
  EXPECT_TRUE(services->desktop);

  // The owner keeps the store; this pointer is only a view, and it is null if the in-memory store
  // was chosen.
  auto* history = dynamic_cast<ProtectedFileHistoryStore*>(services->historyStore.get());
  ASSERT_NE(history, nullptr) << "an app folder is set, so the history goes to its protected file";
  EXPECT_EQ(history->file(), appData.appFolder() / "history.dat");
}

}  // namespace
}  // namespace sorvane
