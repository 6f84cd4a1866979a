/*
 * Exercises WindowsDesktopBridge in both directions over an in-process channel, with a scripted
 * host at the other end. For outgoing calls a test scripts a reply with host.answer(), starts a
 * bridge operation and drives the loop through finish(), then checks the arguments the host
 * recorded or the value the bridge made of the reply. For incoming calls a second fixture
 * subscribes to the bridge's three streams, lets the host send, and reads what was collected. Both
 * ends share one TestLoop, so a message sits in the queue until that loop is run, and checks have
 * to come after that.
 */
#include "app/services/desktop_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/tests/desktop_test_host.h"
#include "app/tests/test_support.h"
#include "base/binary_messenger.h"
#include "base/method_channel.h"
#include "base/testing/test_loop.h"

namespace sorvane {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// enums' own namespace. Inside the unnamed namespace below they would not be found, and a failed
// comparison would no longer show the member name.
void PrintTo(ShortcutStatus status, std::ostream* os) { *os << memberName(status); }
void PrintTo(ReplaceOutcome outcome, std::ostream* os) { *os << memberName(outcome); }
// Prints the numeric value, so a failure has to be matched against the enum's declaration.
void PrintTo(ShortcutRegistration registration, std::ostream* os) { *os << static_cast<int>(registration); }

namespace {

using testing_support::DesktopTestHost;
using testing_support::finish;
using Answer = DesktopTestHost::Answer;

// The pairs of an initializer list are const, so values are copied in. A name given twice keeps
// the later value, and an empty list gives an empty map, which is a different value from null.
EncodableValue mapOf(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
  EncodableMap map;
  for (const auto& [name, value] : items) map[EncodableValue(name)] = value;
  return EncodableValue(std::move(map));
}

// Empty braces give a list with no elements, not a null value. The expectations on "apps" depend
// on that difference.
EncodableValue listOf(std::initializer_list<EncodableValue> items) { return EncodableValue(EncodableList(items)); }

// Gives the names in the map's own iteration order, which the tests expect to be alphabetical
// whatever order the bridge adds them in. Anything that is not a map gives no names. The keys must
// be text, since asString() is dereferenced directly.
std::vector<std::string> keysOf(const EncodableValue& map) {
  std::vector<std::string> keys;
  if (const EncodableMap* m = map.asMap()) {
    for (const auto& entry : *m) keys.push_back(*entry.first.asString());
  }
  return keys;
}

// Connects a real bridge to the test host and supplies the two helpers the tests are built on:
// onlyCall() for what was sent and answered() for what came back.
class DesktopBridgeTest : public testing::Test {
 protected:
  // The one call the host received, which must be of `method`.
  DesktopTestHost::Call onlyCall(const std::string& method) {
    // Failures here are thrown, because the ASSERT macros need a function that returns void and
    // this one returns the call. The size test must come before calls[0] is read. A test that
    // makes several calls has to use host.clearCalls() between them.
    std::vector<DesktopTestHost::Call> calls = host.calls();
    if (calls.size() != 1) throw std::logic_error("expected exactly one call, got " + std::to_string(calls.size()));
    if (calls[0].method != method) throw std::logic_error("expected " + method + ", got " + calls[0].method);
    return calls[0];
  }

  // Takes the task by value, so a temporary returned by the bridge stays alive while the loop
  // runs. An error of the operation comes out of finish() as an exception, so tests that expect
  // one keep a named Task and call finish() themselves.
  template <class T>
  T answered(Task<T> task) {
    return finish(loop, task);
  }

  // The declaration order is a dependency order: the messenger needs the loop, and host and bridge
  // need the messenger. Destruction runs the other way, so the bridge goes first, while the
  // channel it is registered on still exists.
  TestLoop loop;
  InProcessMessenger messenger{loop};
  DesktopTestHost host{messenger.host()};
  // Held by pointer so that a test can destroy the bridge early, with the channel and the host
  // still in place.
  std::unique_ptr<WindowsDesktopBridge> bridge = std::make_unique<WindowsDesktopBridge>(messenger.app());
};

// --- What the app sends ------------------------------------------------------

TEST_F(DesktopBridgeTest, SendsTheShortcutAsWindowsModifierBitsAndVirtualKey) {
  // An absent preset means the shortcut is switched off. The bridge then still sends the full set
  // of arguments, with zeros for both numbers.
  struct Case {
    std::optional<ShortcutPreset> preset;
    bool enabled;
    std::int64_t modifiers;
    std::int64_t key;
  };
  // The modifiers are a sum of Windows bits: Alt is 1, Ctrl 2 and Shift 4. Ctrl + Shift is 2 + 4 =
  // 6, Ctrl + Alt is 2 + 1 = 3 and Alt + Shift is 1 + 4 = 5. The virtual keys of letters and space
  // equal their ASCII codes: 32 for space, 82 for R, 89 for Y.
  const Case cases[] = {
      {ShortcutPreset::ctrlShiftSpace, true, 6, 32},
      {ShortcutPreset::ctrlAltR, true, 3, 82},
      {ShortcutPreset::altShiftR, true, 5, 82},
      {ShortcutPreset::ctrlShiftY, true, 6, 89},
      {std::nullopt, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset ? std::string(memberName(*c.preset)) : "none");
    // Without this the second row would make onlyCall() throw, since the host keeps recording
    // across rows.
    host.clearCalls();
    answered(bridge->setShortcut(c.preset));
    DesktopTestHost::Call call = onlyCall("setShortcut");
    // Comparing the complete list of names also catches an argument that was added by mistake,
    // which the checks of single values below would miss.
    EXPECT_EQ(keysOf(call.arguments), (std::vector<std::string>{"enabled", "key", "modifiers"}));
    EXPECT_EQ(call.argument("enabled"), EncodableValue(c.enabled));
    EXPECT_EQ(call.argument("modifiers")->asInt64(), c.modifiers);
    EXPECT_EQ(call.argument("key")->asInt64(), c.key);
  }
}

TEST_F(DesktopBridgeTest, SendsTheAllowedAppsInTheGivenOrder) {
  // The names are neither alphabetical nor in one letter case, so sorting or lowercasing on the
  // way would show up in the comparison.
  answered(bridge->setAllowedApps(false, {"mail.exe", "Notepad.EXE", "code.exe"}));
  DesktopTestHost::Call call = onlyCall("setAllowedApps");
  EXPECT_EQ(keysOf(call.arguments), (std::vector<std::string>{"apps", "everywhere"}));
  EXPECT_EQ(call.argument("everywhere"), EncodableValue(false));
  EXPECT_EQ(call.argument("apps"), listOf({"mail.exe", "Notepad.EXE", "code.exe"}));

  host.clearCalls();
  // With nothing to list, "apps" must still arrive as an empty list rather than be left out or
  // sent as null.
  answered(bridge->setAllowedApps(true, {}));
  call = onlyCall("setAllowedApps");
  EXPECT_EQ(call.argument("everywhere"), EncodableValue(true));
  EXPECT_EQ(call.argument("apps"), listOf({}));
}

TEST_F(DesktopBridgeTest, SendsTheFieldButtonColourAsArgbAndTheStyleByMemberName) {
  struct Case {
    FieldButtonStyle style;
    // Held in 64 bits because an opaque ARGB value is above the signed 32-bit maximum: 0xFF02B026
    // is 4278366246, the maximum 2147483647.
    std::int64_t color;
    const char* icon;
    const char* animation;
  };
  // The rows use each of the four icons and the three animations at least once, but four of the
  // eight accents. The top byte is alpha and always FF here, so 0xFF4F46E5 is the opaque colour
  // 4F46E5.
  const Case cases[] = {
      {{AccentColor::tolvik, ButtonIcon::sparkle, ButtonAnimation::subtle}, 0xFF02B026, "sparkle", "subtle"},
      {{AccentColor::indigo, ButtonIcon::pencil, ButtonAnimation::off}, 0xFF4F46E5, "pencil", "off"},
      {{AccentColor::rose, ButtonIcon::wand, ButtonAnimation::lively}, 0xFFE11D48, "wand", "lively"},
      {{AccentColor::purple, ButtonIcon::bubble, ButtonAnimation::subtle}, 0xFF9333EA, "bubble", "subtle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    // The style is sent in full even when the button is switched off.
    for (bool enabled : {true, false}) {
      host.clearCalls();
      answered(bridge->setFieldButton(enabled, c.style));
      DesktopTestHost::Call call = onlyCall("setFieldButton");
      EXPECT_EQ(keysOf(call.arguments), (std::vector<std::string>{"animation", "color", "enabled", "icon"}));
      EXPECT_EQ(call.argument("enabled"), EncodableValue(enabled));
      // The alpha byte makes the colour too large for a signed 32-bit value.
      EXPECT_EQ(call.argument("color")->asInt64(), c.color);
      EXPECT_EQ(call.argument("icon"), EncodableValue(c.icon));
      EXPECT_EQ(call.argument("animation"), EncodableValue(c.animation));
    }
  }
}

TEST_F(DesktopBridgeTest, SendsStartWithWindowsOnlyWhenAWishIsGiven) {
  // Without a wish the argument is absent, not false, which the complete list of names proves. The
  // host can then tell "leave the startup entry as it is" from "switch it off".
  answered(bridge->setBackground(false, std::nullopt));
  DesktopTestHost::Call call = onlyCall("setBackground");
  EXPECT_EQ(keysOf(call.arguments), std::vector<std::string>{"runInBackground"});
  EXPECT_EQ(call.argument("runInBackground"), EncodableValue(false));

  for (bool wish : {true, false}) {
    host.clearCalls();
    // A wish of false must arrive as an explicit false, unlike the absent argument above.
    answered(bridge->setBackground(true, wish));
    call = onlyCall("setBackground");
    EXPECT_EQ(call.argument("runInBackground"), EncodableValue(true));
    EXPECT_EQ(call.argument("startWithWindows"), EncodableValue(wish));
  }
}

TEST_F(DesktopBridgeTest, SendsTitleBarNotificationReplaceListAndQuitArguments) {
  answered(bridge->setTitleBar(0xFF1C1B1F, true, 0xFFE6E1E5));
  DesktopTestHost::Call call = onlyCall("setTitleBar");
  EXPECT_EQ(keysOf(call.arguments), (std::vector<std::string>{"background", "dark", "text"}));
  // The literal does not fit a signed int and is therefore unsigned, so the expected value is the
  // positive 4280032031. A colour that had been sign-extended from 32 bits would be negative and
  // fail.
  EXPECT_EQ(call.argument("background")->asInt64(), 0xFF1C1B1F);
  EXPECT_EQ(call.argument("text")->asInt64(), 0xFFE6E1E5);
  EXPECT_EQ(call.argument("dark"), EncodableValue(true));

  host.clearCalls();
  // The caller gives just the title; the body text checked below is supplied by the bridge.
  answered(bridge->notify("Sorvane 1.3.0 is here"));
  call = onlyCall("notify");
  EXPECT_EQ(call.argument("title"), EncodableValue("Sorvane 1.3.0 is here"));
  EXPECT_EQ(call.argument("text"), EncodableValue("A new version is ready. Click to open Sorvane and update."));

  host.clearCalls();
  // A handle above 32 bits must arrive whole.
  const std::int64_t window = 0x1'0002'0304;
  answered(bridge->replaceSelection("Dear team,", window));
  call = onlyCall("replaceSelection");
  // Cut to 32 bits the handle would arrive as 0x00020304 and this comparison would fail.
  EXPECT_EQ(call.argument("windowId"), EncodableValue(window));
  EXPECT_EQ(call.argument("text"), EncodableValue("Dear team,"));

  host.clearCalls();
  answered(bridge->listRunningApps());
  // An operation without arguments sends null, not an empty map.
  EXPECT_TRUE(onlyCall("listRunningApps").arguments.isNull());

  host.clearCalls();
  answered(bridge->quit());
  EXPECT_TRUE(onlyCall("quit").arguments.isNull());
}

// --- How the app reads the answers -----------------------------------------

TEST_F(DesktopBridgeTest, ReadsTheShortcutRegistrationFromEveryReplyShape) {
  // Each row pairs a reply with the registration it must be read as. The preset matters too,
  // because the same reply is read differently when the shortcut is being switched off.
  struct Case {
    const char* what;
    std::optional<ShortcutPreset> preset;
    Answer answer;
    ShortcutRegistration expected;
  };
  const std::optional<ShortcutPreset> preset = ShortcutPreset::ctrlAltR;
  // With a preset, a boolean true in "ok" wins over any error, then the exact text "inUse" gives
  // inUse, and every other reply, a host error included, gives failed. So {ok: true, error: inUse}
  // is ok, while {ok: "true"} is failed. When switching off, any successful reply gives disabled
  // without its content being read, but a host error still gives failed. A method without an
  // implementation gives unavailable in both situations.
  const Case cases[] = {
      {"ok", preset, Answer::result(true), ShortcutRegistration::ok},
      {"in use", preset, Answer::result(false, "inUse"), ShortcutRegistration::inUse},
      {"refused", preset, Answer::result(false, "failed"), ShortcutRegistration::failed},
      {"refused without reason", preset, Answer::result(false), ShortcutRegistration::failed},
      {"in use without ok", preset, Answer::success(mapOf({{"error", "inUse"}})), ShortcutRegistration::inUse},
      {"ok wins over an error", preset, Answer::result(true, "inUse"), ShortcutRegistration::ok},
      {"ok as text", preset, Answer::success(mapOf({{"ok", "true"}})), ShortcutRegistration::failed},
      {"in use in other case", preset, Answer::result(false, "InUse"), ShortcutRegistration::failed},
      {"no value", preset, Answer::success({}), ShortcutRegistration::failed},
      {"a list", preset, Answer::success(listOf({true})), ShortcutRegistration::failed},
      {"host error", preset, Answer::failure("bad_args", "modifiers and key are required"),
       ShortcutRegistration::failed},
      {"no method", preset, Answer::notImplemented(), ShortcutRegistration::unavailable},
      {"off, ok", std::nullopt, Answer::result(true), ShortcutRegistration::disabled},
      {"off, whatever the reply", std::nullopt, Answer::result(false, "inUse"), ShortcutRegistration::disabled},
      {"off, no value", std::nullopt, Answer::success({}), ShortcutRegistration::disabled},
      {"off, host error", std::nullopt, Answer::failure("boom"), ShortcutRegistration::failed},
      {"off, no method", std::nullopt, Answer::notImplemented(), ShortcutRegistration::unavailable},
  };
  for (const Case& c : cases) {
    // A scripted answer stays in force for later calls, so each row must replace the one before
    // it.
    host.answer("setShortcut", c.answer);
    EXPECT_EQ(answered(bridge->setShortcut(c.preset)), c.expected) << c.what;
  }
}

TEST_F(DesktopBridgeTest, TakesTheBackgroundChangeAsAcceptedUnlessOkIsExactlyFalse) {
  struct Case {
    const char* what;
    Answer answer;
    bool expected;
  };
  // Only a boolean false in "ok" or a host error counts as a refusal. The text "false", the number
  // 0, a list holding false, no value and an unimplemented method all count as accepted, so a host
  // that reports nothing does not make the app show a failure.
  const Case cases[] = {
      {"ok", Answer::result(true), true},
      {"refused", Answer::result(false), false},
      {"refused with a reason", Answer::result(false, "denied"), false},
      {"empty map", Answer::success(mapOf({})), true},
      {"ok as text", Answer::success(mapOf({{"ok", "false"}})), true},
      {"ok as number", Answer::success(mapOf({{"ok", std::int32_t{0}}})), true},
      {"no value", Answer::success({}), true},
      {"a list", Answer::success(listOf({false})), true},
      {"host error", Answer::failure("boom"), false},
      {"no method", Answer::notImplemented(), true},
  };
  for (const Case& c : cases) {
    host.answer("setBackground", c.answer);
    EXPECT_EQ(answered(bridge->setBackground(true, true)), c.expected) << c.what;
  }
}

TEST_F(DesktopBridgeTest, ReadsTheReplaceOutcomeFromTheResultMap) {
  struct Case {
    const char* what;
    Answer answer;
    ReplaceOutcome expected;
  };
  // The reasons are matched exactly, so "Gone" is not "gone". Whatever is not recognised,
  // including no value at all, ends as clipboardBusy. An unimplemented method gives appClosed, the
  // same outcome as a closed window; replaceUnavailable() is what tells the two apart.
  const Case cases[] = {
      {"ok", Answer::result(true), ReplaceOutcome::replaced},
      {"window gone", Answer::result(false, "gone"), ReplaceOutcome::appClosed},
      {"no focus", Answer::result(false, "focus"), ReplaceOutcome::couldNotFocus},
      {"busy", Answer::result(false, "busy"), ReplaceOutcome::busy},
      {"clipboard", Answer::result(false, "clipboard"), ReplaceOutcome::clipboardBusy},
      {"unknown reason", Answer::result(false, "Gone"), ReplaceOutcome::clipboardBusy},
      {"no reason", Answer::result(false), ReplaceOutcome::clipboardBusy},
      {"reason without ok", Answer::success(mapOf({{"error", "focus"}})), ReplaceOutcome::couldNotFocus},
      {"no value", Answer::success({}), ReplaceOutcome::clipboardBusy},
      {"no method", Answer::notImplemented(), ReplaceOutcome::appClosed},
  };
  for (const Case& c : cases) {
    host.answer("replaceSelection", c.answer);
    // The window id is arbitrary here, since the scripted answer decides the outcome.
    EXPECT_EQ(answered(bridge->replaceSelection("text", 7)), c.expected) << c.what;
  }
}

TEST_F(DesktopBridgeTest, PassesAReplaceErrorToTheCaller) {
  host.answer("replaceSelection", Answer::failure("bad_args", "windowId and text are required"));
  // Starting the call does not throw. The error is kept in the task and comes out when finish()
  // takes its result, which is why the task has a name.
  Task<ReplaceOutcome> replacing = bridge->replaceSelection("text", 7);
  EXPECT_THROW(finish(loop, replacing), std::runtime_error);
}

TEST_F(DesktopBridgeTest, KeepsTheRunningAppsThatReadAsApplicationsInTheHostsOrder) {
  // Of these eight elements three are kept. An element needs a non-empty text under "executable"
  // and a text under "name". An empty name is replaced by the executable, but a missing name drops
  // the element, so noname.exe is skipped while notepad.exe stays. Bare text, null and a number as
  // executable are skipped too, and unknown keys such as "extra" do no harm.
  host.answer("listRunningApps", Answer::success(listOf({
                                     mapOf({{"name", "Mail"}, {"executable", "mail.exe"}}),
                                     mapOf({{"name", "Nameless"}, {"executable", ""}}),
                                     mapOf({{"name", ""}, {"executable", "notepad.exe"}}),
                                     EncodableValue("code.exe"),
                                     mapOf({{"executable", "noname.exe"}}),
                                     mapOf({{"name", "Numbers"}, {"executable", std::int32_t{3}}}),
                                     EncodableValue(),
                                     mapOf({{"name", "Code"}, {"executable", "Code.exe"}, {"extra", true}}),
                                 })));
  std::vector<TargetApp> apps = answered(bridge->listRunningApps());
  // Stops the test here on a wrong count, because the lines below index the vector.
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].name(), "Mail");
  EXPECT_EQ(apps[0].executable(), "mail.exe");
  EXPECT_EQ(apps[1].name(), "notepad.exe") << "an empty name falls back to the executable";
  EXPECT_EQ(apps[1].executable(), "notepad.exe");
  EXPECT_EQ(apps[2].name(), "Code");
  EXPECT_EQ(apps[2].executable(), "Code.exe");
}

TEST_F(DesktopBridgeTest, GivesNoRunningAppsForAnAbsentOrMisshapenReply) {
  // No value, a single map where a list is expected, an empty list and an unimplemented method all
  // read as no applications. The map would be a valid element, but it is not treated as a list of
  // one.
  const Answer answers[] = {
      Answer::success({}),
      Answer::success(mapOf({{"name", "Mail"}, {"executable", "mail.exe"}})),
      Answer::success(listOf({})),
      Answer::notImplemented(),
  };
  for (const Answer& answer : answers) {
    host.answer("listRunningApps", answer);
    EXPECT_TRUE(answered(bridge->listRunningApps()).empty());
  }
  host.answer("listRunningApps", Answer::failure("boom"));
  // A host error is not folded into the empty result: the caller gets the exception and can tell
  // it from a machine with nothing to list.
  Task<std::vector<TargetApp>> listing = bridge->listRunningApps();
  EXPECT_THROW(finish(loop, listing), std::runtime_error);
}

TEST_F(DesktopBridgeTest, IgnoresAMissingMethodButPassesHostErrorsOfCallsWithoutAnswer) {
  // Covers the five operations that return no value. The other four have tests of their own,
  // because they turn replies, and some of them errors too, into results.
  struct Case {
    const char* method;
    // Gets the bridge as a parameter, so the table captures nothing from the fixture.
    std::function<Task<void>(WindowsDesktopBridge&)> call;
  };
  const Case cases[] = {
      {"setAllowedApps", [](WindowsDesktopBridge& b) { return b.setAllowedApps(true, {"a.exe"}); }},
      {"setFieldButton", [](WindowsDesktopBridge& b) { return b.setFieldButton(true, FieldButtonStyle{}); }},
      {"setTitleBar", [](WindowsDesktopBridge& b) { return b.setTitleBar(0xFF000000, false, 0xFFFFFFFF); }},
      {"notify", [](WindowsDesktopBridge& b) { return b.notify("Sorvane 2.0.0 is here"); }},
      {"quit", [](WindowsDesktopBridge& b) { return b.quit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // A host without the method is no error for these operations: the task simply completes.
    host.answer(c.method, Answer::notImplemented());
    Task<void> missing = c.call(*bridge);
    EXPECT_NO_THROW(finish(loop, missing));

    // For setBackground this reply would be a refusal. Here the content is ignored, so the task
    // must complete normally.
    host.answer(c.method, Answer::success(mapOf({{"ok", false}})));
    Task<void> refused = c.call(*bridge);
    EXPECT_NO_THROW(finish(loop, refused)) << "nothing is read from the answer";

    // An error reply is the one answer that reaches the caller of these operations.
    host.answer(c.method, Answer::failure("bad_args"));
    Task<void> failing = c.call(*bridge);
    EXPECT_THROW(finish(loop, failing), std::runtime_error);
  }
}

TEST_F(DesktopBridgeTest, GivesEveryOperationItsDefinedValueWhenTheHostHasNoChannel) {
  // From here the messenger itself answers empty, since nobody is registered on the host side. The
  // bridge must treat that like a method that is not implemented.
  host.removeHandler();
  EXPECT_EQ(answered(bridge->setShortcut(ShortcutPreset::ctrlShiftSpace)), ShortcutRegistration::unavailable);
  EXPECT_EQ(answered(bridge->setShortcut(std::nullopt)), ShortcutRegistration::unavailable);
  EXPECT_TRUE(answered(bridge->setBackground(true, false)));
  // The order of these three checks matters. The flag is still false although earlier calls also
  // went unanswered, and it turns true once replaceSelection() has received the empty reply.
  EXPECT_FALSE(bridge->replaceUnavailable());
  EXPECT_EQ(answered(bridge->replaceSelection("text", 7)), ReplaceOutcome::appClosed);
  EXPECT_TRUE(bridge->replaceUnavailable());
  EXPECT_TRUE(answered(bridge->listRunningApps()).empty());
  EXPECT_NO_THROW(answered(bridge->setAllowedApps(true, {})));
  EXPECT_NO_THROW(answered(bridge->setFieldButton(false, FieldButtonStyle{})));
  EXPECT_NO_THROW(answered(bridge->setTitleBar(0, false, 0)));
  EXPECT_NO_THROW(answered(bridge->notify("title")));
  EXPECT_NO_THROW(answered(bridge->quit()));
  // Confirms that the values above came from the unregistered channel and not from the host's
  // scripted answers.
  EXPECT_TRUE(host.calls().empty());
}

TEST(FieldButtonStyle, TellsStylesApartByEveryMemberAndHashesEqualOnesAlike) {
  // The set needs both equality and hash to agree. Combining all members of the three enums makes
  // any field that equality ignores visible in the final size.
  std::unordered_set<FieldButtonStyle> styles;
  for (AccentColor accent : allMembers<AccentColor>()) {
    for (ButtonIcon icon : allMembers<ButtonIcon>()) {
      for (ButtonAnimation animation : allMembers<ButtonAnimation>()) {
        FieldButtonStyle style{accent, icon, animation};
        // Hashes a copy, so the result must depend on the member values and not on the identity of
        // the object.
        EXPECT_EQ(std::hash<FieldButtonStyle>{}(style), std::hash<FieldButtonStyle>{}(FieldButtonStyle(style)));
        // Inserted twice on purpose: the second insertion must find the first and add nothing.
        styles.insert(style);
        styles.insert(style);
      }
    }
  }
  // 8 accents times 4 icons times 3 animations make 96 styles. If equality ignored the animation,
  // for example, 32 would be left.
  EXPECT_EQ(styles.size(), 8u * 4u * 3u);
}

// --- What the host reports ---------------------------------------------------

struct ReadEvent {
  // The fields of a ShortcutEvent, copied in the listener so that a test can look at them after
  // the loop has run.
  ShortcutStatus status;
  std::optional<SourceApp> app;
  // Empty text and no text are different results, so this is optional and not just an empty
  // string.
  std::optional<std::string> text;
};

// Subscribes to the three streams before the test body starts, so whatever the host sends from the
// first line on is collected. The base fixture is constructed first, so the bridge already exists
// in this constructor.
class DesktopBridgeEventsTest : public DesktopBridgeTest {
 protected:
  DesktopBridgeEventsTest() {
    subscriptions.push_back(bridge->events().listen([this](const ShortcutEvent& e) {
      events.push_back({e.status, e.app, e.text});
    }));
    subscriptions.push_back(
        bridge->historyEntries().listen([this](const HistoryEntry& entry) { entries.push_back(entry); }));
    subscriptions.push_back(bridge->settingsRequests().listen([this](const SettingsRequest&) { ++settingsRequests; }));
  }

  std::vector<ReadEvent> events;
  std::vector<HistoryEntry> entries;
  int settingsRequests = 0;
  // Declared after the collections the listeners write to, so the subscriptions are released
  // before those are destroyed.
  std::vector<Subscription> subscriptions;
};

TEST_F(DesktopBridgeEventsTest, ReadsEveryStatusByExactMemberName) {
  for (ShortcutStatus status : allMembers<ShortcutStatus>()) {
    host.sendShortcut(mapOf({{"status", EncodableValue(memberName(status))}}));
  }
  // The events are queued first and delivered in one run, so the comparison below also checks that
  // they keep their order.
  loop.runUntilIdle();
  ASSERT_EQ(events.size(), allMembers<ShortcutStatus>().size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].status, allMembers<ShortcutStatus>()[i]);
}

TEST_F(DesktopBridgeEventsTest, ToleratesShortcutEventsOfTheWrongShape) {
  // Each row gives the arguments of one onShortcut call and the three fields that must be read
  // from them. A damaged field costs only itself and what depends on it; the event is still
  // delivered.
  struct Case {
    const char* what;
    EncodableValue arguments;
    ShortcutStatus status;
    std::optional<SourceApp> app;
    std::optional<std::string> text;
  };
  // Needs more than 32 bits, so a handle narrowed on its way in would compare unequal.
  const std::int64_t bigWindow = 0x7FFF'0000'1234;
  // The application depends on a non-empty text under "executable": without it there is none, even
  // if a name and a window were sent. A missing, empty or non-text name becomes the executable, so
  // {executable: a.exe} reads as a.exe twice. A handle sent as text leaves the application without
  // a window. An unreadable status becomes unsupported while the text is still read. Bytes are not
  // taken as text, and an empty text is kept as empty.
  const Case cases[] = {
      {"everything",
       mapOf({{"status", "captured"},
              {"name", "Mail"},
              {"executable", "mail.exe"},
              {"windowId", bigWindow},
              {"text", "Hello"}}),
       ShortcutStatus::captured, SourceApp("Mail", "mail.exe", bigWindow), "Hello"},
      {"32-bit window handle",
       mapOf({{"status", "notAllowed"}, {"executable", "a.exe"}, {"windowId", std::int32_t{66}}}),
       ShortcutStatus::notAllowed, SourceApp("a.exe", "a.exe", 66), std::nullopt},
      {"window handle as text", mapOf({{"status", "empty"}, {"executable", "a.exe"}, {"windowId", "66"}}),
       ShortcutStatus::empty, SourceApp("a.exe", "a.exe"), std::nullopt},
      {"empty name", mapOf({{"status", "empty"}, {"name", ""}, {"executable", "notepad.exe"}}), ShortcutStatus::empty,
       SourceApp("notepad.exe", "notepad.exe"), std::nullopt},
      {"name not text", mapOf({{"status", "empty"}, {"name", std::int32_t{5}}, {"executable", "notepad.exe"}}),
       ShortcutStatus::empty, SourceApp("notepad.exe", "notepad.exe"), std::nullopt},
      {"name without executable", mapOf({{"status", "elevated"}, {"name", "Admin tool"}, {"windowId", bigWindow}}),
       ShortcutStatus::elevated, std::nullopt, std::nullopt},
      {"executable not text", mapOf({{"status", "elevated"}, {"name", "Tool"}, {"executable", true}}),
       ShortcutStatus::elevated, std::nullopt, std::nullopt},
      {"empty executable", mapOf({{"status", "notAllowed"}, {"name", "Tool"}, {"executable", ""}}),
       ShortcutStatus::notAllowed, std::nullopt, std::nullopt},
      {"unknown status", mapOf({{"status", "exploded"}}), ShortcutStatus::unsupported, std::nullopt, std::nullopt},
      {"status in other case", mapOf({{"status", "Captured"}, {"text", "x"}}), ShortcutStatus::unsupported,
       std::nullopt, "x"},
      {"status not text", mapOf({{"status", std::int32_t{0}}}), ShortcutStatus::unsupported, std::nullopt,
       std::nullopt},
      {"no status", mapOf({{"text", "words"}}), ShortcutStatus::unsupported, std::nullopt, "words"},
      {"empty map", mapOf({}), ShortcutStatus::unsupported, std::nullopt, std::nullopt},
      {"text not text", mapOf({{"status", "captured"}, {"text", std::vector<std::uint8_t>{104, 105}}}),
       ShortcutStatus::captured, std::nullopt, std::nullopt},
      {"empty text", mapOf({{"status", "captured"}, {"text", ""}}), ShortcutStatus::captured, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Leaves just this row's event for the size check below.
    events.clear();
    host.sendShortcut(c.arguments);
    loop.runUntilIdle();
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].status, c.status) << c.what;
    EXPECT_EQ(events[0].app, c.app) << c.what;
    EXPECT_EQ(events[0].text, c.text) << c.what;
  }
}

TEST_F(DesktopBridgeEventsTest, IgnoresShortcutCallsWhoseArgumentsAreNotAMap) {
  // None of these produces an event, whereas an empty map is delivered as unsupported in the test
  // above. A map inside a list is not unpacked either.
  host.sendShortcut(EncodableValue());
  host.sendShortcut(EncodableValue("captured"));
  host.sendShortcut(listOf({mapOf({{"status", "captured"}})}));
  loop.runUntilIdle();
  EXPECT_TRUE(events.empty());
}

TEST_F(DesktopBridgeEventsTest, PassesReadableHistoryEntriesOnAndSkipsTheRest) {
  HistoryEntry entry(HistoryEntry::Fields{
      .id = "1741079726123000-7",
      .time = HistoryTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 4)),
      .action = WritingAction::fixGrammar,
      .original = "teh text",
      .result = "the text",
      .appName = "Mail",
      .source = HistorySource::popup,
      .outcome = HistoryOutcome::accepted,
  });
  // Of the six calls only this one carries a readable entry under "entry". The others have null
  // arguments, the entry at the wrong level, the entry under another key, a map with too few
  // fields and plain text.
  host.sendAddHistory(entry.toEncodable());
  host.send("addHistory", EncodableValue());
  host.send("addHistory", entry.toEncodable());  // the entry itself, not under "entry"
  host.send("addHistory", mapOf({{"other", entry.toEncodable()}}));
  host.sendAddHistory(mapOf({{"id", "x"}, {"action", "rewrite"}}));
  host.sendAddHistory(EncodableValue("not an entry"));
  loop.runUntilIdle();
  ASSERT_EQ(entries.size(), 1u);
  // The entry must survive encoding, the channel and decoding with its fields intact.
  EXPECT_EQ(entries[0], entry);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(settingsRequests, 0);
}

TEST_F(DesktopBridgeEventsTest, PassesEverySettingsRequestOn) {
  // A request counts with or without arguments, and two requests in one run of the loop stay two.
  host.sendOpenSettings();
  host.send("openSettings", mapOf({{"ignored", true}}));
  loop.runUntilIdle();
  EXPECT_EQ(settingsRequests, 2);
  EXPECT_TRUE(events.empty());
}

TEST_F(DesktopBridgeEventsTest, AnswersEveryHostCallWithNoValue) {
  // Calls the bridge through a channel opened on the host side, so that the test gets the replies
  // into its own hands.
  MethodChannel channel("tolvik/desktop", messenger.host());
  std::vector<std::pair<std::string, MethodResult>> replies;
  // The argument is a number, which neither onShortcut nor addHistory can read, and the last
  // method is unknown to the bridge. All four must still be answered with success and no value,
  // not with an error or the not-implemented reply.
  for (const char* method : {"onShortcut", "addHistory", "openSettings", "somethingNew"}) {
    // The method name is captured by value because the loop variable has moved on, and is gone, by
    // the time the replies arrive.
    channel.invokeMethod(method, EncodableValue(std::int32_t{1}),
                         [&replies, method](MethodResult result) { replies.emplace_back(method, std::move(result)); });
  }
  loop.runUntilIdle();
  ASSERT_EQ(replies.size(), 4u);
  for (const auto& [method, result] : replies) EXPECT_EQ(result, MethodResult::success()) << method;
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(settingsRequests, 1) << "openSettings reads no arguments, so odd ones do not matter";
}

TEST_F(DesktopBridgeEventsTest, RemovesItsHandlerWhenDestroyed) {
  host.sendOpenSettings();  // queued while the bridge still exists
  // The request is already in the queue at this point. Delivering it must not reach the destroyed
  // bridge, so it has to be dropped.
  bridge.reset();
  loop.runUntilIdle();
  EXPECT_EQ(settingsRequests, 0);

  MethodChannel channel("tolvik/desktop", messenger.host());
  // Empty until a reply comes, which keeps "never answered" apart from a not-implemented reply.
  std::optional<MethodResult> reply;
  channel.invokeMethod("openSettings", EncodableValue(), [&reply](MethodResult result) { reply = std::move(result); });
  loop.runUntilIdle();
  ASSERT_TRUE(reply);
  // With the bridge's handler removed, the messenger answers empty by itself. A handler left
  // behind would have replied with success.
  EXPECT_TRUE(reply->isNotImplemented());
}

}  // namespace
}  // namespace sorvane
