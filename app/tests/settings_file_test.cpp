/*
 * Checks which values AppSettings takes from its file, what it writes back, and how the file
 * stores behave on their own. SettingsFileTest puts the settings over a recording store in a
 * temporary app data folder. A test writes a file, calls load, changes values and runs the loop
 * before it looks at the disk, because setters only queue their saves. Tests that replace
 * `settings` with a new object must read the file instead of `recorder`, which belongs to the
 * first store.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/state/app_settings.h"
#include "app/tests/test_support.h"
#include "base/file_io.h"

namespace sorvane {
namespace {

using testing_support::finish;
using testing_support::readText;
using testing_support::RecordingSettingsStore;
using testing_support::TempAppData;
using testing_support::writeText;

// A version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or b,
// as in "3f2b8c1d-0a4e-4c7b-9d21-5e6f7a8b9c0d". It describes newly made ids only; a saved id may
// look different and still be kept.
const std::regex kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// Settings over a recording file store in a temporary APPDATA.
class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() {
    auto store = std::make_unique<RecordingSettingsStore>(appData.settingsFile());
    // Taken before the store moves into the settings, which own it from then on.
    recorder = store.get();
    settings = std::make_unique<AppSettings>(std::move(store));
  }

  void load(std::optional<std::string> storageError = std::nullopt) {
    Task<void> loading = settings->load(std::move(storageError));
    finish(loop, loading);
  }
  // Setters return before their save has run, so tests call this before they check files, finished
  // saves or save errors.
  void settle() { loop.runUntilIdle(); }
  Json fileJson() const { return Json::parse(readText(appData.settingsFile())); }

  TestLoop loop;
  TempAppData appData;
  RecordingSettingsStore* recorder = nullptr;
  // Declared last, so the settings are destroyed before the loop and the temporary folder they
  // work with.
  std::unique_ptr<AppSettings> settings;
};

// A missing file is no error. The new device id and the defaults reach the disk in a single save.
TEST_F(SettingsFileTest, FirstRunWritesVersionOneAndANewDeviceId) {
  int notifications = 0;
  Subscription counting = settings->addListener([&] { ++notifications; });
  load();

  EXPECT_EQ(settings->storageError(), std::nullopt);
  EXPECT_TRUE(std::regex_match(settings->deviceId(), kUuid)) << settings->deviceId();
  ASSERT_TRUE(std::filesystem::exists(appData.settingsFile()));
  Json file = fileJson();
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["deviceId"], settings->deviceId());
  EXPECT_EQ(recorder->saves().size(), 1u);
  EXPECT_GE(notifications, 1);
}

// Compares the text rather than parsed JSON, so the order of the keys, the two-space indent and
// the missing final newline all count. An unset notifiedVersion has no key in the file.
TEST_F(SettingsFileTest, WritesTheDefaultsFileExactly) {
  load();
  std::string expected = R"({
  "version": 1,
  "setupComplete": false,
  "themeMode": "system",
  "scope": "everywhere",
  "selectedApps": [],
  "excludedApps": [],
  "deviceId": "@ID@",
  "translateLanguage": "English",
  "shortcutEnabled": true,
  "shortcutPreset": "ctrlShiftSpace",
  "fieldButtonEnabled": true,
  "accentColor": "tolvik",
  "buttonIcon": "sparkle",
  "buttonAnimation": "subtle",
  "historyEnabled": false,
  "historyRetention": "month",
  "popupAction": "rewrite",
  "popupTone": "professional",
  "runInBackground": true,
  "startWithWindows": true
})";
  // The id is new on each run, so it is filled in here; 4 is the length of "@ID@".
  expected.replace(expected.find("@ID@"), 4, settings->deviceId());
  EXPECT_EQ(readText(appData.settingsFile()), expected);
  // The temporary file of a save must be gone once the save is done.
  EXPECT_FALSE(std::filesystem::exists(appData.settingsFile().string() + ".tmp"));
}

// "Device-ID-0001" is no UUID but is accepted as a saved id. With nothing to replace, load makes
// no save, and the keys missing from the file are not added to it.
TEST_F(SettingsFileTest, KeepsAValidSavedDeviceIdWithoutRewritingTheFile) {
  const std::string saved = R"({"deviceId": "Device-ID-0001", "themeMode": "dark"})";
  writeText(appData.settingsFile(), saved);
  load();
  EXPECT_EQ(settings->deviceId(), "Device-ID-0001");
  EXPECT_EQ(settings->themeMode(), ThemeMode::dark);
  EXPECT_TRUE(recorder->saves().empty());
  EXPECT_EQ(readText(appData.settingsFile()), saved);
}

// One file text and the check of what is loaded from it. The name becomes part of the test's name,
// so it may hold only letters, digits and underscores.
struct LoadCase {
  const char* name;
  std::string fileText;
  std::function<void(const AppSettings&)> check;
};

class SettingsFileLoadTest : public SettingsFileTest, public ::testing::WithParamInterface<LoadCase> {};

// An unusable value falls back to its default without a storage error, whatever else the file
// holds.
TEST_P(SettingsFileLoadTest, AppliesOnlyValidValues) {
  writeText(appData.settingsFile(), GetParam().fileText);
  load();
  EXPECT_EQ(settings->storageError(), std::nullopt);
  GetParam().check(*settings);
}

// Pastes the text into the JSON without escaping, so it must hold no quotes, backslashes or
// control characters.
std::string withLanguage(const std::string& language) { return R"({"translateLanguage": ")" + language + R"("})"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileLoadTest,
    ::testing::Values(
        LoadCase{"EmptyArray", "[]",
                 [](const AppSettings& s) { EXPECT_EQ(dumpJson(s.toJson()["selectedApps"]), "[]"); }},
        LoadCase{"WrongCaseThemeMode", R"({"themeMode": "Dark", "scope": "selectedapps"})",
                 [](const AppSettings& s) {
                   // Names are matched with their case, so "Dark" and "selectedapps" both leave
                   // the defaults.
                   EXPECT_EQ(s.themeMode(), ThemeMode::system);
                   EXPECT_EQ(s.scope(), WorkScope::everywhere);
                 }},
        LoadCase{"EveryEnumeration",
                 R"({"themeMode": "dark", "scope": "selectedApps", "shortcutPreset": "altShiftR",
                     "accentColor": "rose", "buttonIcon": "wand", "buttonAnimation": "lively",
                     "historyRetention": "forever", "popupAction": "translate", "popupTone": "casual"})",
                 [](const AppSettings& s) {
                   // Each value differs from its default, so a key that was ignored would show.
                   EXPECT_EQ(s.themeMode(), ThemeMode::dark);
                   EXPECT_EQ(s.scope(), WorkScope::selectedApps);
                   EXPECT_EQ(s.shortcutPreset(), ShortcutPreset::altShiftR);
                   EXPECT_EQ(s.accentColor(), AccentColor::rose);
                   EXPECT_EQ(s.buttonIcon(), ButtonIcon::wand);
                   EXPECT_EQ(s.buttonAnimation(), ButtonAnimation::lively);
                   EXPECT_EQ(s.historyRetention(), HistoryRetention::forever);
                   EXPECT_EQ(s.popupAction(), WritingAction::translate);
                   EXPECT_EQ(s.popupTone(), Tone::casual);
                 }},
        LoadCase{"DuplicateExecutablesDifferingInCase",
                 R"({"selectedApps": [{"name": "Word", "executable": "winword.exe"},
                                      {"name": "Bad", "executable": ""}, 42,
                                      {"name": "WORD", "executable": "WINWORD.EXE"},
                                      {"name": "", "executable": "excel.exe"}]})",
                 [](const AppSettings& s) {
                   // Of five entries two remain. The empty executable and the 42 are dropped,
                   // "WINWORD.EXE" repeats "winword.exe" and loses to the earlier entry, and
                   // excel.exe, which has no name, takes its executable as one.
                   std::vector<TargetApp> apps = s.selectedApps();
                   ASSERT_EQ(apps.size(), 2u);
                   EXPECT_EQ(apps[0].name(), "Word");
                   EXPECT_EQ(apps[0].executable(), "winword.exe");
                   EXPECT_EQ(apps[1].name(), "excel.exe");
                 }},
        LoadCase{"LanguageOf41CharactersIgnored", withLanguage(std::string(41, 'x')),
                 [](const AppSettings& s) { EXPECT_EQ(s.translateLanguage(), "English"); }},
        LoadCase{"LanguageOf40CharactersKept", withLanguage(std::string(40, 'x')),
                 [](const AppSettings& s) { EXPECT_EQ(s.translateLanguage(), std::string(40, 'x')); }},
        LoadCase{"LanguageTrimmed", withLanguage("  French  "),
                 [](const AppSettings& s) { EXPECT_EQ(s.translateLanguage(), "French"); }},
        LoadCase{"LanguageOfSpacesIgnored", withLanguage("    "),
                 [](const AppSettings& s) { EXPECT_EQ(s.translateLanguage(), "English"); }},
        LoadCase{"NotifiedVersionAnyText", R"({"notifiedVersion": "not a version"})",
                 [](const AppSettings& s) { EXPECT_EQ(s.notifiedVersion(), "not a version"); }},
        LoadCase{"EveryKeyOfTheWrongType",
                 R"({"version": "x", "setupComplete": "true", "themeMode": 1, "scope": null,
                     "selectedApps": {"name": "Word", "executable": "winword.exe"}, "excludedApps": "notepad.exe",
                     "deviceId": 12345678, "notifiedVersion": 2, "translateLanguage": ["French"],
                     "shortcutEnabled": 0, "shortcutPreset": true, "fieldButtonEnabled": "false",
                     "accentColor": {}, "buttonIcon": [], "buttonAnimation": 2.5, "historyEnabled": 1,
                     "historyRetention": false, "popupAction": null, "popupTone": 7,
                     "runInBackground": "no", "startWithWindows": null})",
                 [](const AppSettings& s) {
                   // Settings that never loaded give the expected defaults, so this case need not
                   // change when a default does.
                   Json expected = AppSettings(nullptr).toJson();
                   Json actual = s.toJson();
                   // The number 12345678 is not accepted as an id, so the load made a new one; ids
                   // are therefore left out of the comparison.
                   actual.erase("deviceId");
                   expected.erase("deviceId");
                   EXPECT_EQ(actual, expected);
                 }},
        LoadCase{"WrongTypesNextToValidValues",
                 R"({"setupComplete": true, "themeMode": 1, "historyEnabled": true, "accentColor": {},
                     "excludedApps": [{"name": "Notepad", "executable": "notepad.exe"}], "selectedApps": 5,
                     "startWithWindows": false, "runInBackground": "no"})",
                 [](const AppSettings& s) {
                   // Each key is judged alone: the wrong types in between cost neither the valid
                   // values before them nor those after.
                   EXPECT_TRUE(s.setupComplete());
                   EXPECT_TRUE(s.historyEnabled());
                   EXPECT_FALSE(s.startWithWindows());
                   EXPECT_TRUE(s.runInBackground());
                   EXPECT_EQ(s.themeMode(), ThemeMode::system);
                   EXPECT_EQ(s.accentColor(), AccentColor::tolvik);
                   ASSERT_EQ(s.excludedApps().size(), 1u);
                   EXPECT_EQ(s.excludedApps()[0].name(), "Notepad");
                 }}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

TEST_F(SettingsFileTest, ReplacesAFileThatIsNotJsonWithoutReportingAnError) {
  // The text "just text" and 17 are valid JSON but no object, and end like the broken ones: the
  // load keeps the defaults, makes a new id and saves over the file.
  for (const char* text : {"{ not json", "\"just text\"", "17", "\xff\xfe{}"}) {
    writeText(appData.settingsFile(), text);
    // Fresh settings for each text, so that neither an id nor an error carries over from the round
    // before.
    settings = std::make_unique<AppSettings>(std::make_unique<JsonFileSettingsStore>(appData.settingsFile()));
    load();
    EXPECT_EQ(settings->storageError(), std::nullopt) << text;
    EXPECT_EQ(fileJson()["deviceId"], settings->deviceId()) << text;
  }
}

// The files in the app folder whose names start with `prefix`.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  // The folder must exist, or the iterator throws. Both calls come after a settings file was
  // written into it.
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().filename().string().starts_with(prefix)) found.push_back(item.path());
  }
  return found;
}

// A file the app cannot use runs on the defaults, but is renamed aside with
// its bytes intact before the first save replaces it.
TEST_F(SettingsFileTest, SetsAFileItCannotUseAsideBeforeReplacingIt) {
  // Names a dark theme although the test expects the system one, which shows that nothing is taken
  // from a file that is only partly readable.
  const std::string valid = R"({"themeMode": "dark", "accentColor": "teal"})";
  struct Case {
    const char* what;
    std::string text;
    // The error expected after the load. Only the oversized file is reported; the others are set
    // aside without a message.
    std::optional<std::string> storageError;
  };
  // The UTF-16 text needs its explicit length of 6 because it holds zero bytes. 1e400 is beyond
  // the range of a double, the file cut short lacks just its closing brace, and the oversized one
  // would be valid JSON, padded with spaces past the limit.
  const Case cases[] = {
      {"one invalid UTF-8 byte", "{\"themeMode\": \"dark\xFF\"}", std::nullopt},
      {"UTF-16", std::string("\xFF\xFE{\0}\0", 6), std::nullopt},
      {"a number out of range", R"({"themeMode": "dark", "n": 1e400})", std::nullopt},
      {"cut short by one byte", valid.substr(0, valid.size() - 1), std::nullopt},
      {"nested too deeply", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", std::nullopt},
      {"not an object", "[]", std::nullopt},
      {"larger than a settings file may be", valid + std::string(kMaxSettingsFileBytes, ' '), kSettingsTooLargeMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the files set aside by the case before, so that the count below is exactly one.
    std::filesystem::remove_all(appData.appFolder());
    writeText(appData.settingsFile(), c.text);
    settings = std::make_unique<AppSettings>(std::make_unique<JsonFileSettingsStore>(appData.settingsFile()));
    load();
    EXPECT_EQ(settings->storageError(), c.storageError);
    EXPECT_EQ(settings->themeMode(), ThemeMode::system);
    // Forces a save even in a case whose load made none.
    settings->setAccentColor(AccentColor::rose);
    settle();
    std::vector<std::filesystem::path> aside = filesStartingWith(appData.appFolder(), "settings.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), c.text);
    EXPECT_EQ(fileJson()["accentColor"], "rose");
    // The successful save also clears the error that the oversized file left at load.
    EXPECT_EQ(settings->storageError(), std::nullopt);
    // Only the file found at load is set aside.
    settings->setAccentColor(AccentColor::blue);
    settle();
    EXPECT_EQ(filesStartingWith(appData.appFolder(), "settings.json.unreadable-").size(), 1u);
  }
}

// The largest file the store reads, all of it application entries: loaded
// in full, with an entry that repeats one far before it (ignoring case)
// dropped. Its time is measured by settings_bench (settingsLoadManyApps).
TEST_F(SettingsFileTest, LoadsTheLongestApplicationListsAFileCanHold) {
  Json apps = Json::array();
  std::string text;
  for (int i = 0;; ++i) {
    apps.push_back(Json{{"name", "A"}, {"executable", "app" + std::to_string(i) + ".exe"}});
    // Dumping the growing lists is costly, so the size is measured at each hundredth entry only.
    // Up to the next measurement 200 entries are added, 100 in each list, and these plus the
    // repeat below must fit into the 20000 bytes kept free.
    if (i % 100 == 0) {
      text = dumpJson(Json{{"deviceId", "Device-ID-0001"}, {"selectedApps", apps}, {"excludedApps", apps}});
      if (text.size() > kMaxSettingsFileBytes - 20000) break;
    }
  }
  // Counted before the repeat is added, because "APP0.EXE" matches "app0.exe" and must be dropped.
  std::size_t count = apps.size();
  apps.push_back(Json{{"name", "again"}, {"executable", "APP0.EXE"}});
  text = dumpJson(Json{{"deviceId", "Device-ID-0001"}, {"selectedApps", apps}, {"excludedApps", apps}});
  // Guards the margin chosen above: a file over the limit would be refused as a whole and the test
  // would check something else.
  ASSERT_LE(text.size(), kMaxSettingsFileBytes);
  writeText(appData.settingsFile(), text);
  load();
  EXPECT_EQ(settings->storageError(), std::nullopt);
  EXPECT_EQ(settings->selectedApps().size(), count);
  EXPECT_EQ(settings->excludedApps().size(), count);
  // The last entry is still the last numbered one, so the later entry of the pair was dropped, not
  // the earlier.
  EXPECT_EQ(settings->selectedApps().back().executable(), "app" + std::to_string(count - 1) + ".exe");
}

TEST_F(SettingsFileTest, ReplacesADeviceIdThatDoesNotFitAndSavesTheNewOne) {
  // One id is too short, one holds spaces and one is too long. Only the id is replaced; the light
  // theme beside it is kept and written back.
  for (const char* id : {"abc", "has space 123", "0123456789012345678901234567890123456789012345678901234567890123x"}) {
    writeText(appData.settingsFile(), std::string(R"({"deviceId": ")") + id + R"(", "themeMode": "light"})");
    settings = std::make_unique<AppSettings>(std::make_unique<JsonFileSettingsStore>(appData.settingsFile()));
    load();
    EXPECT_TRUE(std::regex_match(settings->deviceId(), kUuid)) << id;
    Json file = fileJson();
    EXPECT_EQ(file["deviceId"], settings->deviceId()) << id;
    EXPECT_EQ(file["themeMode"], "light") << id;
  }
}

// The settings file exists but reading it fails: here it is a folder, which
// fails to read even for root.
TEST_F(SettingsFileTest, UnreadableFileReportsTheErrorAndIsNotOverwrittenByLoad) {
  std::filesystem::create_directories(appData.settingsFile());
  // Lets the test see afterwards that the load left the folder and its contents alone.
  writeText(appData.settingsFile() / "keep.txt", "kept");
  load();

  EXPECT_EQ(settings->storageError(), "Couldn't read your saved settings.");
  EXPECT_EQ(recorder->loads(), 1);
  // Unlike after a missing or broken file, the new id stays in memory here: saving could replace
  // settings that merely could not be read this time.
  EXPECT_TRUE(recorder->saves().empty());
  EXPECT_TRUE(std::regex_match(settings->deviceId(), kUuid));
  EXPECT_EQ(readText(appData.settingsFile() / "keep.txt"), "kept");
  EXPECT_EQ(settings->themeMode(), ThemeMode::system);

  // Later changes are still saved.
  settings->setThemeMode(ThemeMode::dark);
  settle();
  ASSERT_EQ(recorder->saves().size(), 1u);
  // Checks the object handed to the store, not whether it reached the disk.
  EXPECT_EQ(recorder->saves()[0].object["themeMode"], "dark");
}

TEST_F(SettingsFileTest, SameValueSetterWritesNothingAndNotifiesNobody) {
  load();
  // Counted after the load, which makes a save of its own on a first run.
  std::size_t savesAfterLoad = recorder->saves().size();
  std::string fileAfterLoad = readText(appData.settingsFile());
  int notifications = 0;
  Subscription counting = settings->addListener([&] { ++notifications; });

  // All three calls repeat the default that the load left in place, so none is a change.
  settings->setAccentColor(AccentColor::tolvik);
  settings->setHistoryRetention(HistoryRetention::month);
  settings->setRunInBackground(true);
  settle();

  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(recorder->saves().size(), savesAfterLoad);
  EXPECT_EQ(readText(appData.settingsFile()), fileAfterLoad);
}

TEST_F(SettingsFileTest, QuickChangesAreWrittenInOrderEachWithItsOwnSnapshot) {
  load();
  // The load of a first run made one save, so the three changes below land at indexes 1, 2 and 3.
  std::size_t first = recorder->saves().size();
  int notifications = 0;
  Subscription counting = settings->addListener([&] { ++notifications; });

  settings->setAccentColor(AccentColor::teal);
  settings->setAccentColor(AccentColor::rose);
  settings->setThemeMode(ThemeMode::dark);
  EXPECT_EQ(notifications, 3);
  // The loop has not run since the setters, so listeners have heard of all three changes while all
  // three saves are still waiting.
  EXPECT_EQ(settings->pendingSaves(), 3u);
  settle();

  ASSERT_EQ(recorder->saves().size(), first + 3);
  const auto& saves = recorder->saves();
  EXPECT_EQ(saves[first].object["accentColor"], "teal");
  // The theme was already dark when this save ran. The old value shows that the snapshot is taken
  // in the setter, not at the time of writing.
  EXPECT_EQ(saves[first].object["themeMode"], "system");
  EXPECT_EQ(saves[first + 1].object["accentColor"], "rose");
  EXPECT_EQ(saves[first + 2].object["themeMode"], "dark");
  for (std::size_t i = first; i < saves.size(); ++i) {
    EXPECT_TRUE(saves[i].finished);
    EXPECT_EQ(saves[i].failure, std::nullopt);
  }
  EXPECT_EQ(settings->pendingSaves(), 0u);
  Json file = fileJson();
  EXPECT_EQ(file["accentColor"], "rose");
  EXPECT_EQ(file["themeMode"], "dark");
}

TEST_F(SettingsFileTest, FailedWriteShowsTheErrorUntilALaterWriteSucceeds) {
  load();
  // A folder in the file's place makes the rename fail.
  std::filesystem::remove(appData.settingsFile());
  // The folder inside keeps the blocking one from being empty.
  std::filesystem::create_directories(appData.settingsFile() / "blocker");
  int notifications = 0;
  Subscription counting = settings->addListener([&] { ++notifications; });

  settings->setAccentColor(AccentColor::teal);
  settle();
  EXPECT_EQ(settings->storageError(), "Couldn't save your settings.");
  // One notification for the new color and one for the error that the save brought later.
  EXPECT_EQ(notifications, 2);
  // A failed save does not take the change back; it stays in memory for the next save.
  EXPECT_EQ(settings->accentColor(), AccentColor::teal);

  settings->setThemeMode(ThemeMode::dark);
  settle();
  EXPECT_EQ(settings->storageError(), "Couldn't save your settings.");

  // Clears the way for the next save. Nothing retries by itself: the failed values wait until
  // another setter queues a save.
  std::filesystem::remove_all(appData.settingsFile());
  settings->setShortcutEnabled(false);
  settle();
  EXPECT_EQ(settings->storageError(), std::nullopt);
  // Each save holds the complete settings, so the third one also brings the color and theme whose
  // own saves failed.
  Json file = fileJson();
  EXPECT_EQ(file["accentColor"], "teal");
  EXPECT_EQ(file["themeMode"], "dark");
  EXPECT_EQ(file["shortcutEnabled"], false);
}

TEST_F(SettingsFileTest, SavesThatFinishAfterTheSettingsAreGoneStillLandOnDisk) {
  load();
  settings->setButtonIcon(ButtonIcon::bubble);
  // Destroys the settings while the save is still queued, so the save must itself keep alive what
  // it needs. `recorder` is not used after this.
  settings.reset();
  loop.runUntilIdle();
  EXPECT_EQ(fileJson()["buttonIcon"], "bubble");
}

TEST(JsonFileSettingsStore, ForCurrentUserUsesTheSettingsFileInTheAppFolder) {
  TestLoop loop;
  TempAppData appData;
  std::unique_ptr<JsonFileSettingsStore> store = JsonFileSettingsStore::forCurrentUser();
  // The path follows the temporary app data folder, which therefore has to be set up before
  // forCurrentUser is called.
  EXPECT_EQ(store->file(), appData.base() / "Sorvane" / "settings.json");

  Task<void> saving = store->save(Json{{"a", 1}});
  finish(loop, saving);
  // The store writes the object as given and adds no defaults, version or device id; those come
  // from AppSettings.
  EXPECT_EQ(readText(appData.settingsFile()), "{\n  \"a\": 1\n}");
  Task<std::optional<Json>> loading = store->load();
  EXPECT_EQ(finish(loop, loading), (Json{{"a", 1}}));
}

TEST(JsonFileSettingsStore, ForCurrentUserFailsWithoutAnAppDataFolder) {
  testing_support::ScopedEnvironment environment;
  // All three are cleared together, so none is left from which a folder could be found.
  for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) environment.unset(name);
  try {
    (void)JsonFileSettingsStore::forCurrentUser();
    FAIL() << "no exception";
  } catch (const SettingsStoreException& e) {
    EXPECT_EQ(e.message(), "Couldn't find your app data folder, so settings won't be saved.");
    EXPECT_STREQ(e.what(), "SettingsStoreException: Couldn't find your app data folder, so settings won't be saved.");
  }
}

TEST(JsonFileSettingsStore, FailsASaveWhoseFolderCannotBeMadeAndSavesOnceItCan) {
  TestLoop loop;
  testing_support::TempDir folder;
  // The file's parent is a file, so the folder cannot be made.
  writeText(folder.path() / "parent", "");
  JsonFileSettingsStore store(folder.path() / "parent" / "settings.json");
  // The failure comes out of finish and not out of the call to save, so only finish needs to be
  // inside the try block.
  Task<void> failing = store.save(Json::object());
  try {
    finish(loop, failing);
    FAIL() << "no exception";
  } catch (const SettingsStoreException& e) {
    EXPECT_EQ(e.message(), "Couldn't save your settings.");
  }

  // The same store object is used again: a failed save leaves nothing behind that blocks the next,
  // which makes the missing folder itself.
  std::filesystem::remove(folder.path() / "parent");
  Task<void> saving = store.save(Json{{"n", 2}});
  EXPECT_NO_THROW(finish(loop, saving));
  EXPECT_EQ(Json::parse(readText(store.file()))["n"], 2);
}

TEST(JsonFileSettingsStore, GivesNoneForAMissingFileOrOneThatHoldsNoObject) {
  TestLoop loop;
  testing_support::TempDir folder;
  JsonFileSettingsStore store(folder.path() / "Sorvane" / "settings.json");
  // The round without a file has to come first, since each later round leaves its file in place.
  // An array, null and empty text all count as holding no settings.
  for (std::optional<std::string> text : {std::optional<std::string>(), std::optional<std::string>("[1, 2]"),
                                          std::optional<std::string>("null"), std::optional<std::string>("")}) {
    if (text) writeText(store.file(), *text);
    Task<std::optional<Json>> loading = store.load();
    EXPECT_EQ(finish(loop, loading), std::nullopt) << text.value_or("(no file)");
  }
}

TEST(ReadOnlySettingsStore, LoadsTheFileAndNeverWritesIt) {
  TestLoop loop;
  TempAppData appData;
  const std::string saved = R"({"deviceId": "popup-device-1", "accentColor": "purple"})";
  writeText(appData.settingsFile(), saved);

  // The wrapper passes loads on to the file store, so the saved color arrives, but keeps saves
  // from reaching it.
  AppSettings settings(std::make_unique<ReadOnlySettingsStore>(JsonFileSettingsStore::forCurrentUser()));
  Task<void> loading = settings.load(std::nullopt);
  finish(loop, loading);
  EXPECT_EQ(settings.accentColor(), AccentColor::purple);

  settings.setAccentColor(AccentColor::blue);
  settings.completeSetup();
  loop.runUntilIdle();
  // The two changes are dropped without an error, so a caller cannot learn from storageError that
  // they were not written.
  EXPECT_EQ(settings.storageError(), std::nullopt);
  EXPECT_EQ(readText(appData.settingsFile()), saved);
}

TEST(ReadOnlySettingsStore, NewDeviceIdOfAFirstRunStaysInMemory) {
  TestLoop loop;
  TempAppData appData;
  AppSettings settings(std::make_unique<ReadOnlySettingsStore>(JsonFileSettingsStore::forCurrentUser()));
  Task<void> loading = settings.load(std::nullopt);
  finish(loop, loading);
  EXPECT_TRUE(std::regex_match(settings.deviceId(), kUuid));
  // Not even the folder is made, although the load found no file and created an id. Another load
  // of this kind would therefore make a different one.
  EXPECT_FALSE(std::filesystem::exists(appData.appFolder()));
}

}  // namespace
}  // namespace sorvane
