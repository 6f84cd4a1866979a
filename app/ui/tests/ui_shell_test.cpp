/*
 * Drives the QML screens through a UiRig and checks what a user would see. A test builds a rig,
 * sets its starting state, calls show(), then acts through settings, desktop events, clicks or QML
 * calls, and reads item properties back by object name. Actions made directly on the settings or
 * the desktop host need a pump() before the screens reflect them, while the rig's own click, call
 * and resize pump by themselves. Waits on fades and loading go through pumpUntil, so they end on a
 * condition and not after a fixed time. The parameterized suites hold the width, account and
 * skeleton line rules as tables.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlError>
#include <QQmlExpression>
#include <QSignalSpy>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/theme/theme_colors.h"
#include "app/ui/tests/ui_test_rig.h"
#include "app/ui/ui_runtime.h"

namespace sorvane {
namespace {

using testing_support::DesktopTestHost;
using testing_support::UiRig;
using testing_support::UiRigOptions;

// Entries are written in order, so a repeated key keeps its last value. The values are copied,
// because the elements of an initializer list are const.
EncodableValue mapOf(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
  EncodableMap map;
  for (const auto& [name, value] : items) map[EncodableValue(name)] = value;
  return EncodableValue(std::move(map));
}

// Builds the payload of a successful capture, with the same words as selection and as full text.
// The window id is spelled as a 64-bit integer because a plain 4242 would be an int.
EncodableValue capturedText(const char* text) {
  return mapOf({{"status", "captured"},
                {"selection", text},
                {"text", text},
                {"name", "Mail"},
                {"executable", "mail.exe"},
                {"windowId", std::int64_t{4242}}});
}

// Throws when no shell is in the item tree, so a test that calls this during onboarding fails with
// an error and does not get an empty name.
QString currentDestination(UiRig& rig) { return rig.property("appShell", "current").toString(); }

// An item that was never created and one that exists but is hidden both count as not shown.
// isVisible() also takes hidden parents into account, so a bar inside a hidden container reads as
// false.
bool isShown(UiRig& rig, const QString& name) {
  QQuickItem* item = rig.find(name);
  return item && item->isVisible();
}

// ---- layout ------------------------------------------------------------------

struct WidthCase {
  int width;
  // True when the top and bottom bars take the place of the side bar.
  bool narrow;
  // True when the side bar has room to list the writing tools one by one.
  bool expanded;
  // True when the side bar has a single Create entry, which stands in for the tool entries while
  // it is collapsed.
  bool createInList;
};

class ShellWidth : public testing::TestWithParam<WidthCase> {};

// Checks both sides of the layout choice: the bars and the side bar exclude each other, and within
// the side bar the Create entry and the tool entries do too.
TEST_P(ShellWidth, ChoosesBarsSideBarAndItsItemsByWidth) {
  const WidthCase& c = GetParam();
  UiRig rig;
  rig.show(c.width, 700);

  EXPECT_EQ(isShown(rig, "topBar"), c.narrow);
  EXPECT_EQ(isShown(rig, "bottomBar"), c.narrow);
  EXPECT_EQ(isShown(rig, "sidebar"), !c.narrow);
  EXPECT_EQ(rig.property("appShell", "sidebarExpanded").toBool(), c.expanded);
  // The entries are looked up only when the side bar is on screen, so createInList is not read for
  // the 599 row. Existence is tested here, not visibility: an entry that does not belong must be
  // absent from the tree.
  if (!c.narrow) {
    EXPECT_EQ(rig.find("nav-create") != nullptr, c.createInList);
    for (const char* tool : {"email", "summarize", "smartReply", "proposal", "socialPost", "ask"}) {
      EXPECT_EQ(rig.find(QStringLiteral("nav-tool-") + tool) != nullptr, c.expanded) << tool;
    }
    EXPECT_EQ(rig.find("nav-account") != nullptr, true) << "the account entry stands in the side bar's foot";
  }
}

// The widths sit in pairs on either side of a limit. 599 is still narrow and 600 is not; 999 keeps
// the collapsed side bar and 1000 expands it. Moving a limit by one pixel fails a row.
INSTANTIATE_TEST_SUITE_P(Widths, ShellWidth,
                         testing::Values(WidthCase{599, true, false, false}, WidthCase{600, false, false, true},
                                         WidthCase{999, false, false, true}, WidthCase{1000, false, true, false}));

// Going from 1200 to 500 crosses the 600 limit, so the layout is replaced while History is open.
// The destination has to outlive the layout that displayed it.
TEST(ShellLayout, ResizingAcrossTheNarrowRuleSwitchesLayoutsAndKeepsThePage) {
  UiRig rig;
  rig.show(1200, 700);
  rig.call("appShell", "goTo", "history");
  rig.resize(500, 700);
  EXPECT_TRUE(isShown(rig, "bottomBar"));
  EXPECT_EQ(currentDestination(rig), "history");
  // The page may be created some time after the layout has changed, so its presence is awaited
  // before the screen inside it is looked up.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.find("page-history") != nullptr; }));
  EXPECT_NE(rig.find("historyScreen"), nullptr) << "the same page, now in the narrow layout";
}

// ---- navigation --------------------------------------------------------------

TEST(ShellNavigation, ShortcutResultsBringTheWritePageForward) {
  UiRig rig;
  rig.show();
  ASSERT_EQ(currentDestination(rig), "home");

  rig.desktopHost.sendShortcut(capturedText("first text"));
  rig.pump();
  EXPECT_EQ(currentDestination(rig), "write");

  // Leaves Write first. Otherwise the second shortcut would find the page already in front and the
  // check would pass without any navigation.
  rig.call("appShell", "goTo", "history");
  rig.desktopHost.sendShortcut(capturedText("second text"));
  rig.pump();
  EXPECT_EQ(currentDestination(rig), "write");
}

struct SettingsRequestCase {
  bool signedIn;
  const char* destination;
};

class ShellSettingsRequest : public testing::TestWithParam<SettingsRequestCase> {};

// The same desktop request leads to two places: with an account it opens settings, and without one
// it opens the account page.
TEST_P(ShellSettingsRequest, GoesToSettingsWhenSignedInElseToAccount) {
  UiRig rig(UiRigOptions{.signedIn = GetParam().signedIn});
  rig.show();
  rig.desktopHost.sendOpenSettings();
  rig.pump();
  EXPECT_EQ(currentDestination(rig), GetParam().destination);
}

INSTANTIATE_TEST_SUITE_P(Accounts, ShellSettingsRequest,
                         testing::Values(SettingsRequestCase{true, "settings"}, SettingsRequestCase{false, "account"}));

// The events arrive while there is neither a root nor a shell. Setup is finished afterwards, so
// the shell is created with those events already in the past and must start at Home instead of
// replaying them.
TEST(ShellNavigation, EventsFromBeforeTheShellExistedDoNotMoveIt) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.desktopHost.sendShortcut(capturedText("early text"));
  rig.desktopHost.sendOpenSettings();
  rig.pump();
  rig.show();
  rig.h.settings.completeSetup();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.find("appShell") != nullptr; }));
  // One more round after the shell appears gives a wrongly delivered event time to move it before
  // the destination is read.
  rig.pump();
  EXPECT_EQ(currentDestination(rig), "home");
}

// The root's back() returns true when it used the request to go home and false when it is already
// there, which leaves the request to the window. The loop covers the destinations other than Home.
TEST(ShellNavigation, BackGoesHomeAndOnlyHomeLetsTheWindowGoBack) {
  UiRig rig;
  rig.show();
  // An empty object name addresses the root item itself.
  EXPECT_FALSE(rig.call("", "back").toBool());
  for (const char* destination : {"write", "create", "history", "settings", "account"}) {
    rig.call("appShell", "goTo", destination);
    ASSERT_EQ(currentDestination(rig), destination);
    EXPECT_TRUE(rig.call("", "back").toBool()) << destination;
    EXPECT_EQ(currentDestination(rig), "home") << destination;
  }
}

// At a width of 500 settings is reached from the top bar and has no tab of its own, so no tab may
// stay highlighted from the page shown before.
TEST(ShellNavigation, NarrowBottomBarHighlightsNothingOnSettingsAndFollowsTaps) {
  UiRig rig;
  rig.show(500, 700);
  rig.click("topSettings");
  ASSERT_EQ(currentDestination(rig), "settings");
  for (const char* tab : {"home", "write", "create", "history", "account"}) {
    EXPECT_FALSE(rig.property(QStringLiteral("tab-") + tab, "selected").toBool()) << tab;
  }
  rig.click("tab-home");
  EXPECT_EQ(currentDestination(rig), "home");
  EXPECT_TRUE(rig.property("tab-home", "selected").toBool());
}

// The tool entries exist only from a width of 1000, hence the 1200 here. The selection is read
// from the C++ controller as well as from the highlight, which shows that the click got through to
// the controller.
TEST(ShellNavigation, SideBarToolItemsSelectTheCreateToolAndGoToCreate) {
  UiRig rig;
  rig.show(1200, 800);
  rig.click("nav-tool-proposal");
  EXPECT_EQ(currentDestination(rig), "create");
  EXPECT_EQ(rig.create->selected(), WritingAction::proposal);
  EXPECT_TRUE(rig.property("nav-tool-proposal", "selected").toBool());
  EXPECT_FALSE(rig.property("nav-tool-email", "selected").toBool());
}

// ---- the root: onboarding and shell --------------------------------------------

TEST(RootSwitch, CrossFadesBetweenOnboardingAndShellAndDiscardsTheOtherSide) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.show();
  // Both sides must stay in the item tree even while inactive, because property() throws for a
  // name it cannot find. What comes and goes is their content, such as onboardingFlow.
  auto active = [&](const char* side) { return rig.property(side, "active").toBool(); };
  ASSERT_TRUE(active("onboardingSide"));
  ASSERT_FALSE(active("shellSide"));
  EXPECT_NE(rig.find("onboardingFlow"), nullptr);

  rig.h.settings.completeSetup();
  rig.pump();
  // Both sides exist while the fade runs; afterwards only the shell does.
  EXPECT_TRUE(active("shellSide"));
  // Holds only while the fade lasts longer than the single pump above. A much shorter fade could
  // already have dropped the onboarding side here.
  EXPECT_TRUE(active("onboardingSide"));
  ASSERT_TRUE(rig.pumpUntil([&] { return !active("onboardingSide"); }));
  EXPECT_DOUBLE_EQ(rig.property("shellSide", "opacity").toDouble(), 1.0);
  EXPECT_EQ(rig.find("onboardingFlow"), nullptr);

  // Moves away from Home so that the last check can tell a newly built shell from one that was
  // kept.
  rig.call("appShell", "goTo", "history");
  rig.h.settings.restartSetup();
  ASSERT_TRUE(rig.pumpUntil([&] { return !active("shellSide"); }));
  EXPECT_TRUE(active("onboardingSide"));

  rig.h.settings.completeSetup();
  ASSERT_TRUE(rig.pumpUntil([&] { return !active("onboardingSide"); }));
  EXPECT_EQ(currentDestination(rig), "home") << "a new shell starts at Home";
}

// The single pump after completeSetup() starts the fade without finishing it, so restartSetup()
// reverses a switch that is still running. The opacity check catches a side that stays half faded
// after the interruption.
TEST(RootSwitch, ASwitchBackDuringTheFadeEndsOnTheSideAskedForLast) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.show();
  rig.h.settings.completeSetup();
  rig.pump();
  rig.h.settings.restartSetup();
  rig.pump();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.property("shellSide", "active").toBool(); }));
  EXPECT_TRUE(rig.property("onboardingSide", "active").toBool());
  EXPECT_DOUBLE_EQ(rig.property("onboardingSide", "opacity").toDouble(), 1.0);
}

// ---- title bar ---------------------------------------------------------------

struct TitleBarCall {
  // Colours are held as 64-bit integers, as they are read from the call. The tests cast them to 32
  // bits before comparing.
  std::int64_t background;
  bool dark;
  std::int64_t text;
};

// Turns the recorded setTitleBar calls into plain values. A number that cannot be read as an
// integer becomes -1, and a flag that is not a bool becomes false.
std::vector<TitleBarCall> titleBarCalls(const DesktopTestHost& host) {
  std::vector<TitleBarCall> calls;
  for (const DesktopTestHost::Call& call : host.callsOf("setTitleBar")) {
    calls.push_back({call.argument("background")->asInt64().value_or(-1),
                     call.argument("dark")->asBool().value_or(false), call.argument("text")->asInt64().value_or(-1)});
  }
  return calls;
}

// Counts the calls as well as checking their content: one after show(), a second for the accent, a
// third for the dark mode and none for a setting that does not affect colours. The test sets no
// accent at first, so the first call is compared with the tolvik scheme.
TEST(TitleBar, SendsTheFrameColourAndFollowsAccentAndBrightness) {
  UiRig rig;
  rig.h.settings.setThemeMode(ThemeMode::light);
  rig.show();
  std::vector<TitleBarCall> calls = titleBarCalls(rig.desktopHost);
  ASSERT_EQ(calls.size(), 1u);
  theme::ColorScheme light = theme::themeSchemeFor(color(AccentColor::tolvik), false);
  // The cast keeps the low 32 bits, so a colour such as 0xFF102030 matches whether it arrived as
  // 4279246896 or as the negative number -15720400.
  EXPECT_EQ(static_cast<std::uint32_t>(calls[0].background), theme::frameColor(light));
  EXPECT_EQ(static_cast<std::uint32_t>(calls[0].text), light.onSurface);
  EXPECT_FALSE(calls[0].dark);

  rig.h.settings.setAccentColor(AccentColor::rose);
  rig.pump();
  calls = titleBarCalls(rig.desktopHost);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(static_cast<std::uint32_t>(calls[1].background),
            theme::frameColor(theme::themeSchemeFor(color(AccentColor::rose), false)));

  rig.h.settings.setThemeMode(ThemeMode::dark);
  rig.pump();
  calls = titleBarCalls(rig.desktopHost);
  ASSERT_EQ(calls.size(), 3u);
  theme::ColorScheme dark = theme::themeSchemeFor(color(AccentColor::rose), true);
  EXPECT_TRUE(calls[2].dark);
  EXPECT_EQ(static_cast<std::uint32_t>(calls[2].background), theme::frameColor(dark));
  EXPECT_EQ(static_cast<std::uint32_t>(calls[2].text), dark.onSurface);

  rig.h.settings.setRunInBackground(false);
  rig.pump();
  EXPECT_EQ(titleBarCalls(rig.desktopHost).size(), 3u) << "an unrelated change sends nothing";
}

// The colours the screens draw with are the C++ scheme's, once the 200 ms
// blend between themes has run.
TEST(Theme, ScreensDrawWithTheSchemeOfTheAccentAndBrightness) {
  UiRig rig;
  rig.h.settings.setThemeMode(ThemeMode::light);
  rig.show();
  rig.h.settings.setAccentColor(AccentColor::indigo);
  rig.h.settings.setThemeMode(ThemeMode::dark);
  rig.pump();
  theme::ColorScheme dark = theme::themeSchemeFor(color(AccentColor::indigo), true);
  // Evaluates the QML expression in the root's own context, so it reads the same theme object as
  // the screens. rgba() gives the colour as 32-bit ARGB, which compares directly with the scheme's
  // numbers.
  auto drawn = [&](const char* role) {
    QQmlExpression expression(qmlContext(&rig.root()), &rig.root(), QStringLiteral("AppTheme.colors.") + role);
    return expression.evaluate().value<QColor>().rgba();
  };
  // Only the surface colour is awaited. The roles below are read straight afterwards, which relies
  // on their blends having ended by the time this one has.
  ASSERT_TRUE(rig.pumpUntil([&] { return drawn("surface") == dark.surface; }));
  EXPECT_EQ(drawn("onSurface"), dark.onSurface);
  EXPECT_EQ(drawn("onPrimary"), dark.onPrimary);
  EXPECT_EQ(drawn("primaryContainer"), dark.primaryContainer);
  EXPECT_EQ(drawn("onSurfaceVariant"), dark.onSurfaceVariant);
  EXPECT_EQ(drawn("frame"), theme::frameColor(dark));
}

// During onboarding the bar takes the plain surface colour and not the frame colour used around
// the shell. The last call is checked because it is the one that stays in effect, however many
// came before it.
TEST(TitleBar, UsesTheSurfaceColourDuringSetup) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setThemeMode(ThemeMode::light);
  rig.show();
  std::vector<TitleBarCall> calls = titleBarCalls(rig.desktopHost);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(static_cast<std::uint32_t>(calls.back().background),
            theme::themeSchemeFor(color(AccentColor::tolvik), false).surface);
}

// ---- update toast ------------------------------------------------------------

TEST(UpdatedToast, ShowsOnceAfterAnUpdate) {
  UiRig rig(UiRigOptions{.justUpdated = true});
  rig.show();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.property("updatedToast", "visible").toBool(); }));
  EXPECT_EQ(rig.property("updatedToast", "message").toString(), "Sorvane was updated to 1.2.0.");

  // A later shell (setup run again) does not show it again.
  rig.h.settings.restartSetup();
  // Waits until the old shell is gone, so that finishing setup again builds a new one and does not
  // just reverse the fade.
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.property("shellSide", "active").toBool(); }));
  rig.h.settings.completeSetup();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.property("onboardingSide", "active").toBool(); }));
  // Gives the new shell time to bring the toast up, since reading at once could miss a late one.
  rig.pump();
  EXPECT_FALSE(rig.property("updatedToast", "visible").toBool());
}

TEST(UpdatedToast, StaysHiddenOnAnOrdinaryStart) {
  UiRig rig;
  rig.show();
  rig.pump();
  EXPECT_FALSE(rig.property("updatedToast", "visible").toBool());
}

// ---- adapters and scopes -----------------------------------------------------

TEST(Adapters, ReEmitTheirObjectsChangesAndShowTheNewState) {
  UiRig rig;
  rig.show();
  UiScopes& scopes = rig.scopes();
  // The spies are attached after show(), so signals sent while the screens start are not counted.
  QSignalSpy writingChanged(scopes.writing, &UiAdapter::changed);
  QSignalSpy createChanged(scopes.create, &UiAdapter::changed);

  rig.writing->load("Dear team, the meeting moves to Monday.");
  // At least one signal is required, not exactly one, because a single load may change several
  // things and report each.
  EXPECT_GE(writingChanged.count(), 1);
  EXPECT_EQ(scopes.writing->inputText(), "Dear team, the meeting moves to Monday.");

  // The other direction: a choice made through the adapter has to arrive in the controller and
  // come back in the adapter's form.
  scopes.create->select("summarize");
  EXPECT_GE(createChanged.count(), 1);
  EXPECT_EQ(rig.create->selected(), WritingAction::summarize);
  EXPECT_EQ(scopes.create->form().value("action").toString(), "summarize");
}

// Uses a bare engine with the module prepared but no UiRoot, so no scopes surround the item.
// Without a rig the test has to create the application itself.
TEST(Scopes, ALookupWithoutTheScopesFailsLoudly) {
  testing_support::ensureGuiApplication();
  QQmlEngine engine;
  UiRoot::prepareEngine(engine);
  std::vector<QString> warnings;
  // Collects the engine's warnings for the checks below, while the next statement keeps this
  // expected one out of the test output.
  QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
    for (const QQmlError& error : errors) warnings.push_back(error.description());
  });
  engine.setOutputWarningsToStandardError(false);
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Sorvane\nItem { property var found: AppScope.account }", QUrl());
  std::unique_ptr<QObject> item(component.create());
  // A binding that fails does not stop the item from being created. The failure shows as a null
  // property and as a warning, and both are checked.
  ASSERT_TRUE(item) << component.errorString().toStdString();
  EXPECT_FALSE(item->property("found").value<QObject*>());
  ASSERT_FALSE(warnings.empty());
  EXPECT_TRUE(warnings.front().contains("No AccountScope")) << warnings.front().toStdString();
}

// ---- shared controls ---------------------------------------------------------

// A control made from QML text inside the rig's scopes.
std::unique_ptr<QQuickItem> makeControl(UiRig& rig, const QByteArray& qml) {
  QQmlComponent component(&rig.engine());
  // The address places the text in the module's own folder, so relative names in it resolve as
  // they do for the module's files.
  component.setData("import QtQuick\nimport Sorvane\n" + qml, QUrl("qrc:/qt/qml/Sorvane/test.qml"));
  QObject* created = component.create(qmlContext(&rig.root()));
  if (!created) throw std::runtime_error(component.errorString().toStdString());
  auto item = std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(created));
  // Sets only the visual parent. The returned pointer still owns the item, so callers declare it
  // after the rig and it is destroyed before the window and root are.
  item->setParentItem(&rig.root());
  rig.pump();
  return item;
}

TEST(Controls, ThemeTogglePressedThreeTimesComesBackToSystemWritingEachTime) {
  UiRig rig;
  rig.show();
  int notifications = 0;
  // Counts writes to the settings: three presses must give exactly three notifications, so a press
  // that saved nothing or saved twice is caught.
  Subscription counting = rig.h.settings.addListener([&] { ++notifications; });
  std::vector<std::string> tips;
  QQuickItem* toggle = rig.find("themeToggle");
  ASSERT_NE(toggle, nullptr);
  tips.push_back(toggle->property("tip").toString().toStdString());
  for (int press = 0; press < 3; ++press) {
    // Emits the signal directly, so the test does not depend on where the button lies or on mouse
    // handling.
    QMetaObject::invokeMethod(toggle, "clicked");
    rig.pump();
    tips.push_back(toggle->property("tip").toString().toStdString());
  }
  EXPECT_EQ(rig.h.settings.themeMode(), ThemeMode::system);
  EXPECT_EQ(notifications, 3);
  EXPECT_EQ(tips, (std::vector<std::string>{"System theme (click to change)", "Light theme (click to change)",
                                            "Dark theme (click to change)", "System theme (click to change)"}));
}

TEST(Controls, QuietButtonWithoutAnActionIsDisabledAndFaded) {
  UiRig rig;
  rig.show();
  auto idle = makeControl(rig, "QuietButton { label: \"Tone\"; iconName: \"edit\"; prefix: \"Off\" }");
  EXPECT_FALSE(idle->isEnabled());
  EXPECT_DOUBLE_EQ(idle->property("fade").toDouble(), 0.5);
  // The live button has no icon or prefix, yet it is enabled at full strength. Only the action
  // decides, not the amount of content.
  auto live = makeControl(rig, "QuietButton { label: \"Tone\"; pressAction: function () {} }");
  EXPECT_TRUE(live->isEnabled());
  EXPECT_DOUBLE_EQ(live->property("fade").toDouble(), 1.0);
}

TEST(Controls, QuietMenuMarksOnlyTheCurrentValueAndReportsTheChoice) {
  UiRig rig;
  rig.show();
  // The current value matches no entry at first, so nothing may be marked. The added chosen
  // property records what selectAction receives.
  auto menu =
      makeControl(rig,
                  "QuietMenu { key: \"tone\"; label: \"Tone\"; property string chosen: \"\"\n"
                  "  items: [{key: \"a\", label: \"A\", value: \"a\"}, {key: \"b\", label: \"B\", value: \"b\"}]\n"
                  "  currentValue: \"zzz\"; selectAction: function (v) { chosen = v } }");
  QMetaObject::invokeMethod(menu.get(), "clicked");
  rig.pump();
  ASSERT_TRUE(rig.pumpUntil([&] { return menu->property("menuOpen").toBool(); }));
  auto itemNamed = [&](const char* name) { return rig.find(name); };
  // Entry names join the menu's key and the entry's key with a dash: tone and a give tone-a.
  ASSERT_NE(itemNamed("tone-a"), nullptr);
  EXPECT_FALSE(itemNamed("tone-a")->property("current").toBool());
  EXPECT_FALSE(itemNamed("tone-b")->property("current").toBool());
  // Changed while the menu is open and read without a pump, so the mark has to follow through a
  // live binding.
  menu->setProperty("currentValue", "b");
  EXPECT_TRUE(itemNamed("tone-b")->property("current").toBool());
  QMetaObject::invokeMethod(itemNamed("tone-a"), "clicked");
  rig.pump();
  EXPECT_EQ(menu->property("chosen").toString(), "a");
  EXPECT_TRUE(rig.pumpUntil([&] { return !menu->property("menuOpen").toBool(); }));
}

struct LinesCase {
  int count;
  // Expected widths as parts of the full width, from the top line down. There must be one for each
  // line, as the test indexes them by line number.
  std::vector<double> fractions;
};

class SkeletonLinesWidths : public testing::TestWithParam<LinesCase> {};

TEST_P(SkeletonLinesWidths, FollowTheLineRule) {
  UiRig rig;
  rig.show();
  auto lines = makeControl(rig, "Skeleton { width: 400; SkeletonLines { width: 400; count: " +
                                    QByteArray::number(GetParam().count) + " } }");
  QList<QQuickItem*> boxes;
  // A std::function because the lambda calls itself by name to walk the whole visual tree.
  std::function<void(QQuickItem&)> collect = [&](QQuickItem& item) {
    for (QQuickItem* child : item.childItems()) {
      // Compares only the start of the class name, since the QML engine may add a generated suffix
      // to the names of types written in QML.
      if (QString(child->metaObject()->className()).startsWith("SkeletonBox")) boxes.append(child);
      collect(*child);
    }
  };
  collect(*lines);
  // Has to stop the test on a mismatch, because an extra box would index past the end of the
  // fractions.
  ASSERT_EQ(boxes.size(), GetParam().count);
  // Sorts from top to bottom so that the index means the line number whatever the order of
  // creation. y() is relative to the parent, so this relies on the boxes sharing one.
  std::sort(boxes.begin(), boxes.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  for (int i = 0; i < boxes.size(); ++i) {
    EXPECT_DOUBLE_EQ(boxes[i]->width(), 400 * GetParam().fractions[static_cast<std::size_t>(i)]) << i;
    EXPECT_DOUBLE_EQ(boxes[i]->height(), 11);
  }
}

// A single line is full width; with more, the last takes 0.58. At a width of 400, three lines come
// out as 400, 368 and 232, and four as 400, 368, 400 and 232.
INSTANTIATE_TEST_SUITE_P(Counts, SkeletonLinesWidths,
                         testing::Values(LinesCase{1, {1.0}}, LinesCase{3, {1.0, 0.92, 0.58}},
                                         LinesCase{4, {1.0, 0.92, 1.0, 0.58}}));

TEST(Controls, ReducedMotionHoldsTheSkeletonHighlightInTheMiddle) {
  UiRig rig;
  rig.show();
  // Fetches the singleton that belongs to the rig's engine, the same one its controls read, so the
  // change below takes effect for them.
  auto* runtime = rig.engine().singletonInstance<UiRuntime*>(qmlTypeId("Sorvane", 1, 0, "UiRuntime"));
  ASSERT_NE(runtime, nullptr);
  runtime->setReducedMotion(true);
  auto skeleton = makeControl(rig, "Skeleton { width: 300; height: 20; SkeletonBox { width: 300; height: 11 } }");
  // Several rounds are checked because one reading could catch a moving highlight just as it
  // passes the middle.
  for (int frame = 0; frame < 5; ++frame) {
    rig.pump();
    EXPECT_DOUBLE_EQ(skeleton->property("v").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(skeleton->property("shift").toDouble(), 0.0);
  }
  // Turning the setting off has to restart the motion for a control that already exists. Any
  // change from the first phase read proves it, so no speed is assumed.
  runtime->setReducedMotion(false);
  double first = skeleton->property("phase").toDouble();
  EXPECT_TRUE(rig.pumpUntil([&] { return skeleton->property("phase").toDouble() != first; }))
      << "without reduced motion the highlight moves";
}

// The wordmark takes the logo whatever the icon sizes are, 36 takes the normal icon and 24 the
// small one. The limit between those two is not pinned down here.
TEST(Controls, BrandMarkPicksItsImageBySizeWordmarkAndBrightness) {
  UiRig rig;
  rig.h.settings.setThemeMode(ThemeMode::light);
  rig.show();
  auto wordmark = makeControl(rig, "BrandMark { size: 42; wordmark: true }");
  auto icon = makeControl(rig, "BrandMark { size: 36 }");
  auto small = makeControl(rig, "BrandMark { size: 24 }");
  EXPECT_EQ(wordmark->property("imageName").toString(), "logo");
  EXPECT_EQ(icon->property("imageName").toString(), "icon");
  EXPECT_EQ(small->property("imageName").toString(), "icon_small");
  EXPECT_DOUBLE_EQ(wordmark->height(), 42);
  EXPECT_GT(wordmark->width(), 42) << "the wordmark keeps its natural proportions";
  // 1 is Image.Ready in Qt Quick; a missing file would give another status.
  EXPECT_EQ(wordmark->property("status").toInt(), 1) << "the image loaded";
  rig.h.settings.setThemeMode(ThemeMode::dark);
  rig.pump();
  EXPECT_EQ(wordmark->property("imageName").toString(), "logo_white");
}

}  // namespace
}  // namespace sorvane
