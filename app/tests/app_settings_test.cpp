/*
 * Checks the settings model in memory: the enumerations with their stored names, the app entries,
 * the change notifications and the JSON layout, plus the text helpers for trimming and truncating.
 * The settings objects are built with a null store, so nothing here depends on files. The tests
 * drive setters and then look at three things: the getters, the number of listener calls and the
 * output of toJson. App entries are compared by executable without regard to case, and the list,
 * toggle and duplicate tests build on that.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <unordered_set>

#include "app/services/unicode_text.h"
#include "app/state/app_settings.h"

namespace sorvane {
namespace {

// Walks all members of an enumeration, turns each into its name and back, and collects the names
// in a set, where a failed insert reveals two members sharing one name. Names must be non-empty
// and start with a lower-case letter, or the capitalised variant below would not differ from the
// real name.
template <class E>
void expectNamesRoundTrip() {
  std::set<std::string_view> seen;
  for (E member : allMembers<E>()) {
    std::string_view name = memberName(member);
    EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
    EXPECT_EQ(memberFromName<E>(name), member) << name;
    std::string upper(name);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    EXPECT_EQ(memberFromName<E>(upper), std::nullopt) << upper;
  }
  // An empty name must give no member rather than fall back to a first or default one.
  EXPECT_EQ(memberFromName<E>(""), std::nullopt);
}

TEST(Enumerations, ReadBackEveryMemberByItsExactNameOnly) {
  expectNamesRoundTrip<ThemeMode>();
  expectNamesRoundTrip<WorkScope>();
  expectNamesRoundTrip<ShortcutPreset>();
  expectNamesRoundTrip<AccentColor>();
  expectNamesRoundTrip<ButtonIcon>();
  expectNamesRoundTrip<ButtonAnimation>();
  expectNamesRoundTrip<HistoryRetention>();
  expectNamesRoundTrip<WritingAction>();
  expectNamesRoundTrip<Tone>();
}

TEST(Enumerations, KeepTheDeclarationOrderThatScreensListThemIn) {
  // Size, first, eighth and last member together catch an insertion or a move; a new action has to
  // be entered here as well.
  EXPECT_EQ(allMembers<WritingAction>().size(), 14u);
  EXPECT_EQ(allMembers<WritingAction>().front(), WritingAction::rewrite);
  EXPECT_EQ(allMembers<WritingAction>()[7], WritingAction::reply);
  EXPECT_EQ(allMembers<WritingAction>().back(), WritingAction::ask);
  EXPECT_EQ(allMembers<Tone>().size(), 6u);
  EXPECT_EQ(allMembers<AccentColor>().front(), AccentColor::tolvik);
  EXPECT_EQ(memberName(WorkScope::selectedApps), "selectedApps");
}

TEST(Enumerations, CarryTheHotKeyBitsAndRetentionDurations) {
  // The host registers these values as they are.
  EXPECT_EQ(modifiers(ShortcutPreset::ctrlShiftSpace), 2 | 4);
  // The bits are those of RegisterHotKey: 1 is Alt, 2 is Control and 4 is Shift, so Control with
  // Alt gives 3.
  EXPECT_EQ(modifiers(ShortcutPreset::ctrlAltR), 2 | 1);
  EXPECT_EQ(modifiers(ShortcutPreset::altShiftR), 1 | 4);
  EXPECT_EQ(key(ShortcutPreset::ctrlShiftY), 'Y');
  EXPECT_EQ(key(ShortcutPreset::ctrlShiftSpace), ' ');
  EXPECT_EQ(duration(HistoryRetention::week), std::chrono::hours(24 * 7));
  EXPECT_EQ(duration(HistoryRetention::quarter), std::chrono::hours(24 * 90));
  // No duration means that entries don't expire, which a very large number of hours would only
  // approximate.
  EXPECT_EQ(duration(HistoryRetention::forever), std::nullopt);
  // Shifting by 24 leaves the top byte, the alpha of an ARGB colour, so the accent must be fully
  // opaque.
  EXPECT_EQ(color(AccentColor::tolvik) >> 24, 0xFFu);
}

// Equality ignores the display name and folds case beyond ASCII, as the accented and Cyrillic
// pairs show. Equal apps must also hash alike, or a hash set would look in the wrong bucket and
// keep both.
TEST(TargetApp, IsEqualAndHashesAlikeWhenExecutablesDifferOnlyInCase) {
  const std::vector<std::pair<std::string, std::string>> sameApps = {
      {"WINWORD.EXE", "winword.exe"},
      {"Notepad++.exe", "NOTEPAD++.EXE"},
      {"ÉDITEUR.exe", "éditeur.exe"},
      {"ПРОГРАММА.exe", "программа.exe"},
  };
  for (const auto& [a, b] : sameApps) {
    TargetApp first("First", a);
    TargetApp second("Second", b);
    EXPECT_EQ(first, second) << a << " / " << b;
    EXPECT_EQ(std::hash<TargetApp>{}(first), std::hash<TargetApp>{}(second)) << a;
  }
  EXPECT_NE(TargetApp("Word", "winword.exe"), TargetApp("Word", "winword2.exe"));
  // The set needs hash and equality to agree: the second entry has another name and another case,
  // yet finds the first and is dropped.
  std::unordered_set<TargetApp> apps = {TargetApp("a", "Code.exe"), TargetApp("b", "code.EXE")};
  EXPECT_EQ(apps.size(), 1u);
}

TEST(TargetApp, ReadsOnlyObjectsWithTextNameAndNonEmptyExecutable) {
  struct Case {
    const char* json;
    // Holds the expected name and executable; nullopt means that the JSON must be refused.
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // An empty name is accepted and replaced by the executable, while a missing or non-text name is
  // refused. The executable identifies the app, so it has no such fallback. Unknown keys are
  // ignored.
  const Case cases[] = {
      {R"({"name": "Word", "executable": "winword.exe"})", std::pair{"Word", "winword.exe"}},
      {R"({"name": "", "executable": "winword.exe"})", std::pair{"winword.exe", "winword.exe"}},
      {R"({"executable": "winword.exe", "name": "Word", "extra": 1})", std::pair{"Word", "winword.exe"}},
      {R"({"name": "Word", "executable": ""})", std::nullopt},
      {R"({"name": "Word"})", std::nullopt},
      {R"({"executable": "winword.exe"})", std::nullopt},
      {R"({"name": 3, "executable": "winword.exe"})", std::nullopt},
      {R"({"name": "Word", "executable": null})", std::nullopt},
      {R"(["Word", "winword.exe"])", std::nullopt},
      {R"("winword.exe")", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<TargetApp> app = TargetApp::fromJson(Json::parse(c.json));
    // Stops on a mismatch, so that the expected pair is only read below when it exists.
    ASSERT_EQ(app.has_value(), c.expected.has_value()) << c.json;
    if (app) {
      EXPECT_EQ(app->name(), c.expected->first) << c.json;
      EXPECT_EQ(app->executable(), c.expected->second) << c.json;
    }
  }
  // Case is folded for comparing only; the stored text keeps the spelling it was given.
  EXPECT_EQ(dumpJson(TargetApp("Word", "WINWORD.EXE").toJson()), R"({"name":"Word","executable":"WINWORD.EXE"})");
}

TEST(DeviceId, IsALowerCaseVersion4Uuid) {
  // The fixed 4 is the version digit, and 8, 9, a or b is what the two variant bits of a random
  // UUID allow.
  const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = makeDeviceId();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

TEST(AppSettings, WithoutStoreMakesTheDeviceIdOnceAndKeepsIt) {
  AppSettings settings(nullptr);
  // Writing the settings must not create the id; only asking for it does, and from then on both
  // calls report the same one.
  EXPECT_TRUE(settings.toJson()["deviceId"].is_null());
  std::string id = settings.deviceId();
  EXPECT_EQ(settings.deviceId(), id);
  EXPECT_EQ(settings.toJson()["deviceId"], id);
}

struct ScopeCase {
  WorkScope scope;
  std::vector<std::string> apps;
  std::string summary;
};

// Exceptions are named up to two and merely counted from three on. Selected apps keep the first
// name instead: with four apps the summary is the first one and "3 more".
TEST(AppSettings, SummarisesTheScopeByHowManyAppsItNames) {
  const ScopeCase cases[] = {
      {WorkScope::everywhere, {}, "Everywhere on Windows"},
      {WorkScope::everywhere, {"Word"}, "Everywhere except Word"},
      {WorkScope::everywhere, {"Word", "Excel"}, "Everywhere except Word and Excel"},
      {WorkScope::everywhere, {"Word", "Excel", "Notepad"}, "Everywhere except 3 apps"},
      {WorkScope::selectedApps, {}, "No apps selected"},
      {WorkScope::selectedApps, {"Word"}, "Word"},
      {WorkScope::selectedApps, {"Word", "Excel"}, "Word and Excel"},
      {WorkScope::selectedApps, {"Word", "Excel", "Notepad"}, "Word and 2 more"},
      {WorkScope::selectedApps, {"Word", "Excel", "Notepad", "Paint"}, "Word and 3 more"},
  };
  for (const ScopeCase& c : cases) {
    AppSettings settings(nullptr);
    settings.setScope(c.scope);
    for (const std::string& name : c.apps) {
      TargetApp app(name, name + ".exe");
      // The other list must not leak into the summary.
      if (c.scope == WorkScope::everywhere) {
        // Which list counts depends on the scope, so the decoy goes into the opposite one under a
        // different executable.
        settings.excludeApp(app);
        settings.addApp(TargetApp("Other" + name, "other" + name + ".exe"));
      } else {
        settings.addApp(app);
        settings.excludeApp(TargetApp("Other" + name, "other" + name + ".exe"));
      }
    }
    EXPECT_EQ(settings.scopeSummary(), c.summary);
  }
}

// Counts notifications for as long as it lives. The callback captures this, so the object must
// stay where it was built. calls_ is declared before subscription_, which makes it ready before
// the listener is registered and keeps it until the subscription has been destroyed.
class CountingListener {
 public:
  explicit CountingListener(AppSettings& settings) : subscription_(settings.addListener([this] { ++calls_; })) {}
  int calls() const { return calls_; }

 private:
  int calls_ = 0;
  Subscription subscription_;
};

TEST(AppSettings, NotifiesOnlyWhenASetterChangesTheValue) {
  AppSettings settings(nullptr);
  CountingListener listener(settings);

  // These calls repeat the defaults or remove apps that were never added. The language is trimmed
  // before it is compared, so padded "English" counts as unchanged, and a blank one is ignored
  // instead of stored.
  settings.setAccentColor(AccentColor::tolvik);
  settings.setThemeMode(ThemeMode::system);
  settings.setShortcutEnabled(true);
  settings.setPopupTone(Tone::professional);
  settings.setTranslateLanguage("English");
  settings.setTranslateLanguage("  English ");
  settings.setTranslateLanguage("   ");
  settings.removeApp(TargetApp("Word", "winword.exe"));
  settings.stopExcludingApp(TargetApp("Word", "winword.exe"));
  EXPECT_EQ(listener.calls(), 0);

  settings.setAccentColor(AccentColor::teal);
  settings.setNotifiedVersion("1.3.0");
  settings.setNotifiedVersion("1.3.0");
  settings.setTranslateLanguage("\u00a0French\t");
  // Three calls for four setters: accent, version and language each changed once, and the repeated
  // version added none.
  EXPECT_EQ(listener.calls(), 3);
  EXPECT_EQ(settings.accentColor(), AccentColor::teal);
  EXPECT_EQ(settings.notifiedVersion(), "1.3.0");
  EXPECT_EQ(settings.translateLanguage(), "French");
}

TEST(AppSettings, SetupCompletionAndToggleAlwaysNotify) {
  AppSettings settings(nullptr);
  CountingListener listener(settings);
  settings.completeSetup();
  settings.completeSetup();
  EXPECT_TRUE(settings.setupComplete());
  settings.restartSetup();
  settings.restartSetup();
  EXPECT_FALSE(settings.setupComplete());
  // Each of the four calls counts, although the second of each pair leaves the value as it was.
  EXPECT_EQ(listener.calls(), 4);

  TargetApp word("Word", "winword.exe");
  settings.toggleApp(word);
  EXPECT_TRUE(settings.isAppSelected(word));
  // Toggling finds the entry by executable, so another name and another case still remove it
  // instead of adding a second one.
  settings.toggleApp(TargetApp("Microsoft Word", "WinWord.exe"));
  EXPECT_FALSE(settings.isAppSelected(word));
  EXPECT_TRUE(settings.selectedApps().empty());
  EXPECT_EQ(listener.calls(), 6);
}

TEST(AppSettings, KeepsEachAppListFreeOfDuplicatesInInsertionOrder) {
  AppSettings settings(nullptr);
  CountingListener listener(settings);
  settings.addApp(TargetApp("Word", "winword.exe"));
  settings.addApp(TargetApp("Excel", "excel.exe"));
  settings.addApp(TargetApp("WORD", "WINWORD.EXE"));
  settings.excludeApp(TargetApp("Word", "winword.exe"));
  settings.excludeApp(TargetApp("Word", "WinWord.exe"));
  // Two selected apps and one excluded app were new; the two respelt duplicates changed nothing
  // and stayed silent. The lists are independent, so the same app may stand in both.
  EXPECT_EQ(listener.calls(), 3);

  std::vector<TargetApp> selected = settings.selectedApps();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].name(), "Word");
  EXPECT_EQ(selected[1].name(), "Excel");
  EXPECT_TRUE(settings.isAppExcluded(TargetApp("", "WINWORD.exe")));

  // Removal needs only the executable, in whatever case; the name may be empty.
  settings.removeApp(TargetApp("", "WINWORD.EXE"));
  settings.stopExcludingApp(TargetApp("", "winword.EXE"));
  EXPECT_EQ(listener.calls(), 5);
  EXPECT_EQ(settings.selectedApps().size(), 1u);
  EXPECT_TRUE(settings.excludedApps().empty());
}

TEST(AppSettings, WritesTheDefaultsInTheFileLayout) {
  AppSettings settings(nullptr);
  // Compared as text, so key order and indentation count too. The device id is null because nobody
  // asked for it yet, and notifiedVersion is left out entirely while it is unset.
  EXPECT_EQ(dumpJson(settings.toJson(), 2), R"({
  "version": 1,
  "setupComplete": false,
  "themeMode": "system",
  "scope": "everywhere",
  "selectedApps": [],
  "excludedApps": [],
  "deviceId": null,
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
})");
}

TEST(AppSettings, WritesNotifiedVersionAfterTheDeviceIdAndAppsAsObjects) {
  AppSettings settings(nullptr);
  settings.setNotifiedVersion("1.3.0");
  settings.addApp(TargetApp("Word", "winword.exe"));
  settings.setScope(WorkScope::selectedApps);
  settings.setPopupAction(WritingAction::fixGrammar);
  Json json = settings.toJson();

  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  // Gives the index of a key in written order. An absent key gives the number of keys, so the
  // neighbour checks below also fail when one is missing.
  auto position = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  EXPECT_EQ(position("notifiedVersion"), position("deviceId") + 1);
  EXPECT_EQ(position("translateLanguage"), position("notifiedVersion") + 1);
  // The 20 keys of the default layout plus notifiedVersion.
  EXPECT_EQ(keys.size(), 21u);
  EXPECT_EQ(json["notifiedVersion"], "1.3.0");
  EXPECT_EQ(json["scope"], "selectedApps");
  EXPECT_EQ(json["popupAction"], "fixGrammar");
  EXPECT_EQ(dumpJson(json["selectedApps"]), R"([{"name":"Word","executable":"winword.exe"}])");
}

TEST(UnicodeText, TrimsUnicodeSpaceButNotInnerSpaceOrBrokenBytes) {
  // The last two inputs are cut-off UTF-8: c2 could begin a no-break space and e2 80 a thin space.
  // An incomplete sequence is not a space and must come back untouched.
  const std::pair<std::string, std::string> cases[] = {
      {"  French  ", "French"},
      {"\t\r\nFrench\n", "French"},
      {"\u00a0\u3000French\u2009", "French"},
      {"Brazilian Portuguese", "Brazilian Portuguese"},
      {"   ", ""},
      {"", ""},
      {"\xc2", "\xc2"},
      {" \xe2\x80", "\xe2\x80"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trimWhitespace(input), expected) << input;
}

TEST(UnicodeText, TruncatesByUtf16UnitsWithoutSplittingACharacter) {
  EXPECT_EQ(truncateToUtf16Units("abcdef", 4), "abcd");
  EXPECT_EQ(truncateToUtf16Units("abc", 10), "abc");
  // U+1F600 takes two UTF-16 units.
  EXPECT_EQ(truncateToUtf16Units("ab\U0001F600", 3), "ab");
  // Two letters and a surrogate pair make 4 units, so the text just fits; with a limit of 3 the
  // whole character goes, leaving 2 units.
  EXPECT_EQ(truncateToUtf16Units("ab\U0001F600", 4), "ab\U0001F600");
  // Each of these letters is one UTF-16 unit but two UTF-8 bytes, so a limit of 2 keeps four
  // bytes.
  EXPECT_EQ(truncateToUtf16Units("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
}

}  // namespace
}  // namespace sorvane
