// The settings as QML sees them, and the Settings page in a real window over
// real settings kept in a real settings.json: every control ends in the file.
#include <gtest/gtest.h>

#include <QColor>
#include <QMetaEnum>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/services/settings_store.h"
#include "app/tests/test_support.h"
#include "app/theme/theme_colors.h"
#include "app/ui/tests/ui_test_rig.h"
#include "base/testing/temp_dir.h"

namespace sorvane {
namespace {

using testing_support::findItem;
using testing_support::HarnessStores;
using testing_support::TempDir;
using testing_support::UiRig;
using testing_support::UiRigOptions;

// ---- the adapter ---------------------------------------------------------------

template <class Mirror, class Model>
void expectMirror(const char* name) {
  // Compares count, names and values. A model name such as "selectedApps" must appear as
  // "SelectedApps", because QML wants enumeration members to start with a capital, and its value
  // must equal its position, so a member added or moved on one side alone is caught.
  QMetaEnum meta = QMetaEnum::fromType<Mirror>();
  const auto& entries = enumEntries<Model>();
  // Stops this helper when the counts differ, since the loop below would otherwise ask for keys
  // that don't exist.
  ASSERT_EQ(static_cast<std::size_t>(meta.keyCount()), entries.size()) << name;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string key = std::string(entries[i].name);
    // The cast to `unsigned char` is required: `toupper` is undefined for negative values, which a
    // plain `char` can hold.
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    EXPECT_EQ(meta.key(static_cast<int>(i)), key) << name;
    EXPECT_EQ(meta.value(static_cast<int>(i)), static_cast<int>(i)) << name << " " << key;
  }
}

// A failed count ends the check of that one enumeration, not the test, so the others are still
// compared. A further mirrored enumeration needs its own line here.
TEST(SettingsAdapter, MirrorsEveryMemberOfTheSettingsEnumerationsInOrder) {
  expectMirror<UiSettings::ThemeMode, ThemeMode>("ThemeMode");
  expectMirror<UiSettings::WorkScope, WorkScope>("WorkScope");
  expectMirror<UiSettings::ShortcutPreset, ShortcutPreset>("ShortcutPreset");
  expectMirror<UiSettings::AccentColor, AccentColor>("AccentColor");
  expectMirror<UiSettings::ButtonIcon, ButtonIcon>("ButtonIcon");
  expectMirror<UiSettings::ButtonAnimation, ButtonAnimation>("ButtonAnimation");
  expectMirror<UiSettings::HistoryRetention, HistoryRetention>("HistoryRetention");
  expectMirror<UiSettings::WritingAction, WritingAction>("WritingAction");
  expectMirror<UiSettings::Tone, Tone>("Tone");
}

// Ties each listed name to a real property, to a notify signal called after it (`xChanged` for
// `x`) and to the value of untouched settings. The settings have no store, so nothing saved
// earlier can colour the defaults.
TEST(SettingsAdapter, ListedDefaultsAreThoseOfAFreshSettingsObjectAndEachIsAProperty) {
  AppSettings fresh(nullptr);
  UiSettings adapter(fresh);
  QVariantMap defaults = UiSettings::listedDefaults();
  // The loop checks just what the map contains, so an entry dropped from it would go unnoticed
  // without a fixed count. Adding a default means raising this number.
  EXPECT_EQ(defaults.size(), 21);
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    // Gives -1 for an unknown name, which the assertion below stops before the index is used.
    int index = adapter.metaObject()->indexOfProperty(it.key().toLatin1().constData());
    ASSERT_GE(index, 0) << it.key().toStdString();
    QMetaProperty property = adapter.metaObject()->property(index);
    EXPECT_TRUE(property.hasNotifySignal()) << it.key().toStdString();
    EXPECT_EQ(QString::fromLatin1(property.notifySignal().name()), it.key() + "Changed");
    EXPECT_EQ(property.read(&adapter), it.value()) << it.key().toStdString();
  }
}

// The spies count from here on. Of the three accent calls, the first changes the value, the second
// repeats it and the third is out of range, so one signal is expected in all.
TEST(SettingsAdapter, EachPropertySignalsOnlyItsOwnChange) {
  AppSettings settings(nullptr);
  UiSettings adapter(settings);
  QSignalSpy accent(&adapter, &UiSettings::accentColorChanged);
  QSignalSpy theme(&adapter, &UiSettings::themeModeChanged);
  QSignalSpy scope(&adapter, &UiSettings::scopeChanged);
  QSignalSpy summary(&adapter, &UiSettings::scopeSummaryChanged);

  adapter.setAccentColor(UiSettings::AccentColor::Teal);
  EXPECT_EQ(settings.accentColor(), AccentColor::teal);
  // With an alpha of FF in the top byte the number is larger than the greatest `int`, so the
  // adapter's value is negative. The cast gives the expected colour the same bits and sign.
  EXPECT_EQ(adapter.accentArgb(), static_cast<int>(0xFF0D9488));
  adapter.setAccentColor(UiSettings::AccentColor::Teal);
  adapter.setAccentColor(static_cast<UiSettings::AccentColor>(99));
  EXPECT_EQ(settings.accentColor(), AccentColor::teal) << "a value outside the enumeration is ignored";
  EXPECT_EQ(accent.count(), 1);
  EXPECT_EQ(theme.count(), 0);

  // The summary depends on both the scope and the list of apps, so it signals twice, while the
  // scope signals once: adding an app changes the text but not the choice.
  settings.setScope(WorkScope::selectedApps);
  EXPECT_EQ(scope.count(), 1);
  EXPECT_EQ(summary.count(), 1);
  EXPECT_EQ(adapter.scopeSummary(), "No apps selected");
  settings.addApp(TargetApp("Slack", "slack.exe"));
  EXPECT_EQ(scope.count(), 1);
  EXPECT_EQ(summary.count(), 2);
  EXPECT_EQ(accent.count(), 1);
}

// ---- the Settings page over a real file ----------------------------------------------

QQuickItem& require(UiRig& rig, const QString& name) {
  QQuickItem* item = rig.find(name);
  // Throws because the function returns a reference, and GoogleTest's `ASSERT` macros work only in
  // functions returning void. The framework reports the exception as a failure of the running
  // test.
  if (!item) throw std::runtime_error("no item named " + name.toStdString());
  return *item;
}

// Scrolls the page so that `name` is in view, then clicks its centre.
void clickOnPage(UiRig& rig, const QString& name) {
  QQuickItem& item = require(rig, name);
  QQuickItem& frame = require(rig, "settingsFrame");
  auto* content = frame.property("contentItem").value<QQuickItem*>();
  // Positions inside the content item don't change with scrolling, so this works from any current
  // offset.
  QPointF at = item.mapToItem(content, QPointF(0, 0));
  double maxY = std::max(0.0, frame.property("contentHeight").toDouble() - frame.height());
  // Keeps 120 px above the item: one at 900 scrolls to 780, one at 50 would give -70 and is
  // clamped to 0. The pump that follows lets the new position take effect before the click.
  frame.setProperty("contentY", std::clamp(at.y() - 120, 0.0, maxY));
  rig.pump();
  rig.click(name);
}

// A row's switch lies inside it, named "switch".
void clickSwitchIn(UiRig& rig, const QString& rowName) {
  QQuickItem& row = require(rig, rowName);
  QQuickItem* toggle = findItem(row, "switch");
  if (!toggle) throw std::runtime_error("no switch in " + rowName.toStdString());
  // The inner name "switch" is shared between rows, while `clickOnPage` searches the whole window,
  // so the switch gets a name of its own. Afterwards it can no longer be found as "switch": a
  // second use needs the new name, not another call with the same row.
  toggle->setObjectName(rowName + "-switch");
  clickOnPage(rig, rowName + "-switch");
}

void openSettings(UiRig& rig) {
  rig.call("appShell", "goTo", QStringLiteral("settings"));
  // Both conditions count: the screen can already exist while the change of page is still running,
  // and a click during it could miss.
  if (!rig.pumpUntil([&] { return rig.find("settingsScreen") && !rig.property("pages", "busy").toBool(); })) {
    throw std::runtime_error("the settings page did not open");
  }
  rig.pump();
}

// Shows the window and opens the page while being constructed, so a test starts on a ready
// Settings page; if the page doesn't open, the constructor throws and the test fails there.
struct SettingsPage {
  explicit SettingsPage(std::filesystem::path settingsFile, int width = 1200)
      : file(std::move(settingsFile)),
        rig(UiRigOptions{.stores = HarnessStores{.settings =
                                                     [path = file](EventLoop& loop) {
                                                       return std::make_unique<JsonFileSettingsStore>(path, loop);
                                                     },
                                                 .history = nullptr}}) {
    rig.show(width, 900);
    openSettings(rig);
  }

  // An absent file is an ordinary answer, since some tests expect that nothing is written. The
  // `error_code` form keeps the existence check from throwing.
  std::optional<Json> saved() {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    return parseJson(testing_support::readText(file));
  }
  // Waits for the file to hold `value` under `key`.
  bool fileHolds(const std::string& key, const Json& value) {
    // Saving happens later on the event loop, so the file is read again on each round until the
    // value turns up. A missing file or key counts as "not yet" and not as an error.
    return rig.pumpUntil([&] {
      std::optional<Json> json = saved();
      return json && json->contains(key) && (*json)[key] == value;
    });
  }

  // Must stay above `rig`. Members are built in the order they are declared, and the store factory
  // given to the rig copies this path; the other way round it would copy a path not yet
  // constructed.
  std::filesystem::path file;
  UiRig rig;
};

// One control: how to use it, and the key and value that must then be in settings.json. The name
// also becomes part of the test's name, so it may hold only letters and digits.
struct ControlCase {
  const char* name;
  std::function<void(UiRig&)> use;
  const char* key;
  Json value;
};
// Makes GoogleTest print a case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ControlCase& c) { return out << c.name; }

class SettingsControl : public ::testing::TestWithParam<ControlCase> {};

// For a case to prove anything, its value must differ from what the file holds before the control
// is used; with a default value it could pass without the click. The folder is declared first so
// that it outlives the page writing into it.
TEST_P(SettingsControl, WritesItsSettingToTheFile) {
  TempDir folder;
  SettingsPage page(folder.path() / "settings.json");
  GetParam().use(page.rig);
  EXPECT_TRUE(page.fileHolds(GetParam().key, GetParam().value))
      << "settings.json: " << (page.saved() ? dumpJson(*page.saved()) : std::string("none"));
}

void clickSegment(UiRig& rig, const char* label) { clickOnPage(rig, QStringLiteral("segment-") + label); }

INSTANTIATE_TEST_SUITE_P(
    EveryControl, SettingsControl,
    ::testing::Values(
        ControlCase{"FieldButtonSwitch", [](UiRig& rig) { clickOnPage(rig, "fieldButtonSwitch"); },
                    "fieldButtonEnabled", false},
        ControlCase{"FirstAction", [](UiRig& rig) { clickSegment(rig, "Fix grammar"); }, "popupAction", "fixGrammar"},
        ControlCase{"FirstTone",
                    [](UiRig& rig) {
                      // The tone chips are visible only while "Change tone" is selected, so this
                      // click has to come first.
                      clickSegment(rig, "Change tone");
                      clickOnPage(rig, "popupTone-Friendly");
                    },
                    "popupTone", "friendly"},
        ControlCase{"ButtonIcon", [](UiRig& rig) { clickOnPage(rig, "buttonIcon-Magic wand"); }, "buttonIcon", "wand"},
        ControlCase{"ButtonAnimation", [](UiRig& rig) { clickSegment(rig, "Lively"); }, "buttonAnimation", "lively"},
        ControlCase{"ShortcutSwitch", [](UiRig& rig) { clickOnPage(rig, "shortcutSwitch"); }, "shortcutEnabled", false},
        ControlCase{"ShortcutPreset",
                    [](UiRig& rig) {
                      // Raises the menu's own signal with index 2 instead of opening the list and
                      // clicking. Index 2 must stand for "altShiftR", so reordering the presets
                      // breaks this case. A failed assertion leaves this lambda only; the file
                      // check then fails too.
                      QQuickItem& menu = require(rig, "shortcutPresetMenu");
                      ASSERT_TRUE(QMetaObject::invokeMethod(&menu, "activated", Q_ARG(int, 2)));
                      rig.pump();
                    },
                    "shortcutPreset", "altShiftR"},
        ControlCase{"StartWithWindows", [](UiRig& rig) { clickSwitchIn(rig, "startWithWindowsRow"); },
                    "startWithWindows", false},
        ControlCase{"RunInBackground", [](UiRig& rig) { clickSwitchIn(rig, "runInBackgroundRow"); }, "runInBackground",
                    false},
        ControlCase{"Scope", [](UiRig& rig) { clickOnPage(rig, "scope-selectedApps"); }, "scope", "selectedApps"},
        ControlCase{"ScopeApp",
                    [](UiRig& rig) {
                      // The suggested apps belong to the "selected apps" scope, so that scope is
                      // chosen before one of them is clicked.
                      clickOnPage(rig, "scope-selectedApps");
                      clickOnPage(rig, "popular-slack.exe");
                    },
                    "selectedApps", Json::array({Json{{"name", "Slack"}, {"executable", "slack.exe"}}})},
        ControlCase{"ThemeMode", [](UiRig& rig) { clickSegment(rig, "Dark"); }, "themeMode", "dark"},
        ControlCase{"Accent", [](UiRig& rig) { clickOnPage(rig, "accent-Teal"); }, "accentColor", "teal"},
        ControlCase{"RunSetupAgain", [](UiRig& rig) { clickOnPage(rig, "runSetupAgain"); }, "setupComplete", false}),
    [](const ::testing::TestParamInfo<ControlCase>& param) { return std::string(param.param.name); });

// Goes through a whole failure and recovery: a working folder, then a file in its place, then the
// way free again. The failing change and the recovering one use different switches, so the end can
// show that both reached the file.
TEST(SettingsPage, AFailedSaveShowsTheWarningKeepsTheChangeAndTheNextSaveClearsIt) {
  TempDir folder;
  std::filesystem::path settingsFolder = folder.path() / "Sorvane";
  SettingsPage page(settingsFolder / "settings.json");
  // Waits for the saves made at start-up, so that none of them is still writing while the folder
  // is being replaced.
  ASSERT_TRUE(page.rig.pumpUntil([&] { return page.rig.h.settings.pendingSaves() == 0; }));
  EXPECT_FALSE(page.rig.property("storageWarning", "visible").toBool())
      << "with no storage error the page starts with the field button section";

  // A file where the settings folder was: every write fails.
  std::filesystem::remove_all(settingsFolder);
  testing_support::writeText(settingsFolder, "not a folder");
  clickSwitchIn(page.rig, "runInBackgroundRow");
  ASSERT_TRUE(page.rig.pumpUntil([&] { return page.rig.property("storageWarning", "visible").toBool(); }));
  EXPECT_EQ(page.rig.property("storageWarningText", "text").toString(),
            "Couldn't save your settings. Changes will last until you close Sorvane.");
  EXPECT_FALSE(page.rig.h.settings.runInBackground()) << "the change stays in memory";
  // `clickSwitchIn` gave the switch this name.
  QQuickItem* toggle = page.rig.find("runInBackgroundRow-switch");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->property("checked").toBool()) << "the switch shows the setting";

  std::filesystem::remove(settingsFolder);
  // No retry of the first change is asked for. The next save writes all the settings, so it
  // carries `runInBackground` along with `startWithWindows`, and its success takes the warning
  // away.
  clickSwitchIn(page.rig, "startWithWindowsRow");
  ASSERT_TRUE(page.rig.pumpUntil([&] { return !page.rig.property("storageWarning", "visible").toBool(); }));
  EXPECT_TRUE(page.fileHolds("runInBackground", false));
  EXPECT_TRUE(page.fileHolds("startWithWindows", false));
}

TEST(SettingsPage, SelectingTheAccentAlreadySelectedWritesNothing) {
  TempDir folder;
  SettingsPage page(folder.path() / "settings.json");
  page.rig.pumpUntil([&] { return page.rig.h.settings.pendingSaves() == 0; });
  // With the file deleted after the last save, a new write would show itself by creating it again.
  // Zero pending saves rules out one that is merely late.
  std::filesystem::remove(page.file);
  clickOnPage(page.rig, "accent-Sorvane green");
  page.rig.pump();
  EXPECT_EQ(page.rig.h.settings.pendingSaves(), 0u);
  EXPECT_FALSE(std::filesystem::exists(page.file));
}

TEST(SettingsPage, AnAccentReThemesTheWholeWindowAndMarksOnlyItsSwatch) {
  UiRig rig;
  // Fixed to light so that the expected scheme computed below doesn't depend on the system's
  // theme.
  rig.h.settings.setThemeMode(ThemeMode::light);
  rig.show(1200, 900);
  openSettings(rig);
  clickOnPage(rig, "accent-Rose");
  EXPECT_EQ(rig.h.settings.accentColor(), AccentColor::rose);
  auto drawn = [&](const char* role) {
    // Reads the colour through QML, as the window's items do, so the test covers the path from the
    // setting to the theme object and not only the C++ calculation.
    QQmlExpression expression(qmlContext(&rig.root()), &rig.root(), QStringLiteral("AppTheme.colors.") + role);
    return expression.evaluate().value<QColor>().rgba();
  };
  theme::ColorScheme rose = theme::themeSchemeFor(color(AccentColor::rose), false);
  // The new colours may need some turns of the loop to arrive. Once the primary colour has, the
  // surface and frame are expected to be in place too and are read without waiting.
  EXPECT_TRUE(rig.pumpUntil([&] { return drawn("primary") == rose.primary; }));
  EXPECT_EQ(drawn("surface"), rose.surface);
  EXPECT_EQ(drawn("frame"), theme::frameColor(rose));
  EXPECT_TRUE(rig.property("accent-Rose", "selected").toBool());
  EXPECT_FALSE(rig.property("accent-Teal", "selected").toBool());
  EXPECT_FALSE(rig.property("accent-Sorvane green", "selected").toBool());
}

TEST(SettingsPage, TheKeepRunningTipFollowsTheSwitchAtOnce) {
  UiRig rig;
  rig.show(1200, 900);
  openSettings(rig);
  EXPECT_TRUE(rig.property("runInBackgroundRow", "tip").toString().startsWith("Closing the window keeps Sorvane"));
  // The tip is read right after the click, with no waiting for a condition, so it has to follow
  // the setting and not the outcome of a save or of the host.
  clickSwitchIn(rig, "runInBackgroundRow");
  EXPECT_EQ(rig.property("runInBackgroundRow", "tip").toString(),
            "Closing the window quits Sorvane. The button and shortcut stop until you open it again.");
}

TEST(SettingsPage, ToneChipsShowOnlyForChangeToneWithTheSavedToneSelected) {
  UiRig rig;
  rig.h.settings.setPopupTone(Tone::casual);
  rig.show(1200, 900);
  openSettings(rig);
  EXPECT_FALSE(rig.property("popupToneChips", "visible").toBool());
  EXPECT_TRUE(rig.property("segment-Rewrite", "selected").toBool());
  clickOnPage(rig, "segment-Change tone");
  EXPECT_TRUE(rig.property("popupToneChips", "visible").toBool());
  int chips = 0;
  // The children are filtered by name because a row can also hold helper items, such as the
  // repeater that creates the chips.
  for (QQuickItem* child : require(rig, "popupToneChips").childItems()) {
    if (child->objectName().startsWith("popupTone-")) ++chips;
  }
  EXPECT_EQ(chips, 6);
  EXPECT_TRUE(rig.property("popupTone-Casual", "selected").toBool());
  EXPECT_FALSE(rig.property("popupTone-Professional", "selected").toBool());

  // A stored tool that is none of the three selects no segment.
  rig.h.settings.setPopupAction(WritingAction::translate);
  rig.pump();
  for (const char* label : {"segment-Fix grammar", "segment-Rewrite", "segment-Change tone"}) {
    EXPECT_FALSE(rig.property(label, "selected").toBool()) << label;
  }
}

struct ShortcutCase {
  const char* name;
  testing_support::DesktopTestHost::Answer answer;
  bool enabled;
  const char* problem;  // "" for none
};
std::ostream& operator<<(std::ostream& out, const ShortcutCase& c) { return out << c.name; }

class ShortcutRegistrationShown : public ::testing::TestWithParam<ShortcutCase> {};

// The answer is scripted before the settings change and the window opens, so the first
// registration already gets it. The chosen preset must stay selected whatever the host says; the
// message and the menu's state are what vary.
TEST_P(ShortcutRegistrationShown, AsTheHostReportsItWhileTheShortcutIsOn) {
  UiRig rig;
  rig.desktopHost.answer("setShortcut", GetParam().answer);
  rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlAltR);
  rig.h.settings.setShortcutEnabled(GetParam().enabled);
  rig.show(1200, 900);
  openSettings(rig);
  rig.pump();
  EXPECT_EQ(rig.property("shortcutPresetMenu", "enabled").toBool(), GetParam().enabled);
  EXPECT_EQ(rig.property("shortcutPresetMenu", "currentText").toString(), "Ctrl + Alt + R")
      << "a refused preset stays selected";
  bool shown = rig.property("shortcutProblem", "visible").toBool();
  // Wrapped in a `std::string` to compare the text; comparing the bare pointers would say nothing
  // about their contents.
  EXPECT_EQ(shown, std::string(GetParam().problem) != "");
  if (shown) {
    EXPECT_EQ(rig.property("shortcutProblem", "text").toString(), GetParam().problem);
  }
}

// "SwitchedOff" uses the same refusal as "InUse" and differs only in the shortcut being off, which
// shows that a problem is hidden while the shortcut isn't wanted.
INSTANTIATE_TEST_SUITE_P(
    Results, ShortcutRegistrationShown,
    ::testing::Values(ShortcutCase{"Registered", testing_support::DesktopTestHost::Answer::result(true), true, ""},
                      ShortcutCase{"InUse", testing_support::DesktopTestHost::Answer::result(false, "inUse"), true,
                                   "Ctrl + Alt + R is already used by another app. Choose a different shortcut."},
                      ShortcutCase{"Refused", testing_support::DesktopTestHost::Answer::failure("register_failed"),
                                   true, "Windows didn't accept this shortcut. Choose a different one."},
                      ShortcutCase{"HostWithoutShortcuts", testing_support::DesktopTestHost::Answer::notImplemented(),
                                   true, "The shortcut is only available in the Windows app."},
                      ShortcutCase{"SwitchedOff", testing_support::DesktopTestHost::Answer::result(false, "inUse"),
                                   false, ""}),
    [](const ::testing::TestParamInfo<ShortcutCase>& param) { return std::string(param.param.name); });

TEST(SettingsPage, ARefusedStartupChangeShowsTheErrorLineAndTheSwitchKeepsTheChoice) {
  UiRig rig;
  rig.desktopHost.answer("setBackground", testing_support::DesktopTestHost::Answer::result(false));
  rig.show(1200, 900);
  openSettings(rig);
  clickSwitchIn(rig, "startWithWindowsRow");
  // The host's reply comes after the click, so the line is waited for. The switch is checked last,
  // when the refusal is known, to show that it wasn't turned back on.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.property("startupFailed", "visible").toBool(); }));
  EXPECT_EQ(rig.property("startupFailed", "text").toString(),
            "Windows didn't let Sorvane change whether it starts when you sign in. Try again, or check Startup apps "
            "in Windows Settings.");
  EXPECT_FALSE(rig.property("startWithWindowsRow", "checked").toBool());
}

TEST(SettingsPage, RunSetupAgainShowsTheFirstOnboardingStepWithTheCurrentChoices) {
  UiRig rig;
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.settings.addApp(TargetApp("Slack", "slack.exe"));
  rig.show(1200, 900);
  openSettings(rig);
  clickOnPage(rig, "runSetupAgain");
  // Waits for both halves of the change: the onboarding flow exists and the shell's side is no
  // longer active. Running setup again resets only that it was completed, so the scope and its app
  // are checked to be still there.
  ASSERT_TRUE(
      rig.pumpUntil([&] { return rig.find("onboardingFlow") && !rig.property("shellSide", "active").toBool(); }));
  EXPECT_EQ(rig.property("onboardingFlow", "step").toString(), "welcome");
  EXPECT_EQ(rig.h.settings.scope(), WorkScope::selectedApps);
  EXPECT_EQ(rig.h.settings.selectedApps().size(), 1u);
}

TEST(ButtonPreview, LivelyReplaysWithTheGlowAndOffStandsStill) {
  UiRig rig;
  rig.show(1200, 900);
  openSettings(rig);
  // The glow item may exist while hidden, so its visibility counts and not just its presence.
  auto glowShown = [&] {
    for (QQuickItem* item : require(rig, "previewButtonArea").childItems()) {
      if (item->objectName() == "glow" && item->isVisible()) return true;
    }
    return false;
  };
  // Lets the first, subtle run reach 1900 on the preview's clock `t`. A value below that right
  // after the next click can then only mean that the clock was started again.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.property("buttonPreview", "t").toDouble() >= 1900; }));
  EXPECT_FALSE(glowShown()) << "subtle has no glow";
  clickSegment(rig, "Lively");
  EXPECT_LT(rig.property("buttonPreview", "t").toDouble(), 1900) << "a new animation replays";
  EXPECT_TRUE(rig.pumpUntil(glowShown));
  clickSegment(rig, "Off");
  // Turning the animation off in the middle of a lively run must leave the button at full opacity
  // and normal size, not frozen at whatever the run had reached.
  QQuickItem& button = require(rig, "previewButton");
  EXPECT_DOUBLE_EQ(button.opacity(), 1.0);
  EXPECT_DOUBLE_EQ(button.scale(), 1.0);
  EXPECT_FALSE(glowShown());
}

}  // namespace
}  // namespace sorvane
