/*
 * Drives DesktopController through the real bridge, settings, history and Write page, with a
 * scripted host in place of Windows. Settings changes travel from the controller over the bridge
 * to the host, and the replies come back as registration, startup failure and listener
 * notifications. Events sent by the host travel the other way and become notices, loaded text or
 * counted requests. A test prepares settings and answers first, then calls Rig::start(), which
 * creates the controller and lets its first sync finish. After each later step the loop must be
 * run before anything is checked.
 */
#include "app/state/desktop_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/services/desktop_bridge.h"
#include "app/state/app_settings.h"
#include "app/state/history_controller.h"
#include "app/state/writing_controller.h"
#include "app/tests/controller_test_harness.h"
#include "app/tests/desktop_test_host.h"
#include "app/tests/fake_sorvane_api.h"
#include "app/tests/test_support.h"

namespace sorvane {

// GoogleTest looks these printers up through the namespace of the printed type, so they stay
// outside the unnamed namespace below.
void PrintTo(ShortcutStatus status, std::ostream* os) { *os << memberName(status); }
void PrintTo(ReplaceOutcome outcome, std::ostream* os) { *os << memberName(outcome); }
void PrintTo(HistoryOutcome outcome, std::ostream* os) { *os << memberName(outcome); }
void PrintTo(ShortcutRegistration registration, std::ostream* os) { *os << static_cast<int>(registration); }
// Shows the text, the kind and the executable of the candidate, for example {"text", info,
// mail.exe}. Two notices that differ only in the candidate's name or window therefore print alike
// although they may compare unequal.
void PrintTo(const ShortcutNotice& notice, std::ostream* os) {
  *os << "{\"" << notice.message << "\", " << (notice.isError ? "error" : "info") << ", "
      << (notice.allowCandidate ? notice.allowCandidate->executable() : "no candidate") << "}";
}

namespace {

using testing_support::ControllerHarness;
using testing_support::DesktopTestHost;
using testing_support::finish;
using testing_support::resultOf;
using Answer = DesktopTestHost::Answer;

EncodableValue mapOf(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
  EncodableMap map;
  for (const auto& [name, value] : items) map[EncodableValue(name)] = value;
  return EncodableValue(std::move(map));
}

EncodableValue listOf(std::initializer_list<EncodableValue> items) { return EncodableValue(EncodableList(items)); }

// Listed in the order in which the first sync sends them. The tests compare whole vectors with it,
// so a changed order fails just like a missing or repeated call.
const std::vector<std::string> kAllSyncMethods{"setShortcut", "setAllowedApps", "setFieldButton", "setBackground"};

// The desktop controller with everything it is built from: real settings,
// Write page and history, the real bridge, and the test host answering the
// channel. The controller is made by start(), so that a test can prepare
// the settings and the host first.
struct Rig {
  // History is switched on because suggest() needs the run to leave an entry. Both settings are
  // changed before a controller exists, so neither causes a call to the host.
  explicit Rig(bool setupComplete = true) {
    h.settings.setHistoryEnabled(true);
    if (setupComplete) h.settings.completeSetup();
  }

  // The listener is added after construction but before the loop runs, so the notification caused
  // by the first sync's answer is counted. Afterwards `notifications` is normally 1 and not 0,
  // which is why tests compare with a value taken just before the step they check.
  void start() {
    desktop = std::make_unique<DesktopController>(bridge, h.settings, writing);
    listening = desktop->addListener([this] { ++notifications; });
    h.loop.runUntilIdle();
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const DesktopTestHost::Call& call : host.calls()) names.push_back(call.method);
    return names;
  }
  // Throws instead of calling back() on an empty vector, which would be undefined behaviour.
  DesktopTestHost::Call lastCall(const std::string& method) const {
    std::vector<DesktopTestHost::Call> calls = host.callsOf(method);
    if (calls.empty()) throw std::logic_error("no call of " + method);
    return calls.back();
  }

  // Sends one event and delivers it, so its effects can be checked as soon as this returns.
  void shortcut(const EncodableValue& arguments) {
    host.sendShortcut(arguments);
    h.loop.runUntilIdle();
  }

  // Runs a tool on `text` from `source`, so that the Write page shows a
  // suggestion with a history entry.
  void suggest(std::string text, std::optional<SourceApp> source, std::string result) {
    writing.load(std::move(text), std::move(source));
    // The reply has to be scripted before the run starts, since the tool asks the API for it. The
    // tests that use this helper sign in first.
    h.api.writeScript.answer(resultOf(std::move(result)));
    Task<void> running = writing.run(WritingAction::rewrite);
    finish(h.loop, running);
    // Callers dereference historyId() without a check, so a run that left no entry must stop the
    // test here.
    if (!writing.historyId()) throw std::logic_error("the suggestion has no history entry");
  }

  // Reads the outcome from the history itself rather than from the Write page, so it also works
  // for an entry the page no longer shows.
  HistoryOutcome outcomeOf(const std::string& id) const {
    for (const HistoryEntry& entry : h.history.entries()) {
      if (entry.id() == id) return entry.outcome();
    }
    throw std::logic_error("no history entry " + id);
  }

  // The harness owns the loop, messenger, settings, account and history that the members below
  // refer to, so it is declared first and destroyed last.
  ControllerHarness h;
  DesktopTestHost host{h.messenger.host()};
  WindowsDesktopBridge bridge{h.messenger.app()};
  WritingController writing{h.api, h.account, h.settings, &h.history};
  // Empty until start(), and destroyed early by the last test to let answers arrive after the
  // controller is gone.
  std::unique_ptr<DesktopController> desktop;
  Subscription listening;
  int notifications = 0;
};

// Has a window, so it can be pasted into. It must stay equal to what mailEvent() sends, because
// tests compare the source read from an event with it.
const SourceApp kMail("Mail", "mail.exe", 4242);

EncodableValue mailEvent(const char* status) {
  return mapOf({{"status", status}, {"name", "Mail"}, {"executable", "mail.exe"}, {"windowId", std::int64_t{4242}}});
}

// --- Sync ---------------------------------------------------------------------

TEST(DesktopController, SendsTheDisabledStateOnceBeforeSetupIsComplete) {
  Rig rig(false);
  rig.start();
  // Even before setup the host hears the full state once, so that it does not depend on whatever
  // it assumed before.
  EXPECT_EQ(rig.methods(), kAllSyncMethods);

  DesktopTestHost::Call shortcut = rig.lastCall("setShortcut");
  EXPECT_EQ(shortcut.argument("enabled"), EncodableValue(false));
  EXPECT_EQ(shortcut.argument("modifiers")->asInt64(), 0);
  EXPECT_EQ(shortcut.argument("key")->asInt64(), 0);
  // Disabled is the wished state here and not a failure, so there is no problem text to show.
  EXPECT_EQ(rig.desktop->registration(), ShortcutRegistration::disabled);
  EXPECT_EQ(rig.desktop->shortcutProblem(), std::nullopt);

  DesktopTestHost::Call apps = rig.lastCall("setAllowedApps");
  // Working everywhere is the default scope. The list then holds the excluded apps, and none has
  // been excluded yet.
  EXPECT_EQ(apps.argument("everywhere"), EncodableValue(true));
  EXPECT_EQ(apps.argument("apps"), listOf({}));

  // The setting itself is on by default, as the test after setup shows. It is the incomplete setup
  // that turns it off for the host.
  EXPECT_EQ(rig.lastCall("setFieldButton").argument("enabled"), EncodableValue(false));

  DesktopTestHost::Call background = rig.lastCall("setBackground");
  EXPECT_EQ(background.argument("runInBackground"), EncodableValue(true));
  EXPECT_FALSE(background.argument("startWithWindows")) << "the startup entry is left alone before setup";
  EXPECT_FALSE(rig.desktop->startupFailed());
}

TEST(DesktopController, SendsTheWholeDesktopStateOnceAfterSetup) {
  Rig rig;
  // These changes happen before the controller exists, so they must arrive merged into one call
  // per method and not as a series of updates.
  rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlAltR);
  rig.h.settings.setAccentColor(AccentColor::teal);
  rig.h.settings.setButtonIcon(ButtonIcon::bubble);
  rig.h.settings.setButtonAnimation(ButtonAnimation::lively);
  rig.h.settings.setStartWithWindows(false);
  rig.start();
  EXPECT_EQ(rig.methods(), kAllSyncMethods);

  DesktopTestHost::Call shortcut = rig.lastCall("setShortcut");
  EXPECT_EQ(shortcut.argument("enabled"), EncodableValue(true));
  // Ctrl + Alt is 2 + 1 = 3, and 82 is the code of R.
  EXPECT_EQ(shortcut.argument("modifiers")->asInt64(), 3);
  EXPECT_EQ(shortcut.argument("key")->asInt64(), 82);
  EXPECT_EQ(rig.desktop->registration(), ShortcutRegistration::ok);

  DesktopTestHost::Call button = rig.lastCall("setFieldButton");
  EXPECT_EQ(button.argument("enabled"), EncodableValue(true));
  EXPECT_EQ(button.argument("color")->asInt64(), 0xFF0D9488);
  EXPECT_EQ(button.argument("icon"), EncodableValue("bubble"));
  EXPECT_EQ(button.argument("animation"), EncodableValue("lively"));

  DesktopTestHost::Call background = rig.lastCall("setBackground");
  EXPECT_EQ(background.argument("runInBackground"), EncodableValue(true));
  // After setup a false wish is sent explicitly, while before setup the argument is absent.
  EXPECT_EQ(background.argument("startWithWindows"), EncodableValue(false));
}

TEST(DesktopController, SendsOnlyWhatChangedAfterTheFirstSync) {
  // Each row makes one change after the first sync and names the calls it must cause, in order. An
  // empty list means that the change must not reach the host at all.
  struct Case {
    const char* what;
    bool setupComplete;
    std::function<void(AppSettings&)> change;
    std::vector<std::string> sent;
  };
  const TargetApp notepad("Notepad", "notepad.exe");
  // A call goes out only if its arguments differ from those sent last. Before setup the shortcut
  // is sent as off with zeros, so a new preset changes nothing, while the field button carries its
  // style even when off, so a new accent is sent. The startup wish is left out before setup and
  // therefore causes no call. An app added to the selected list matters only under the selected
  // scope, an excluded one only while working everywhere.
  const Case cases[] = {
      {"accent colour", true, [](AppSettings& s) { s.setAccentColor(AccentColor::orange); }, {"setFieldButton"}},
      {"button icon", true, [](AppSettings& s) { s.setButtonIcon(ButtonIcon::wand); }, {"setFieldButton"}},
      {"button animation",
       true,
       [](AppSettings& s) { s.setButtonAnimation(ButtonAnimation::off); },
       {"setFieldButton"}},
      {"field button off", true, [](AppSettings& s) { s.setFieldButtonEnabled(false); }, {"setFieldButton"}},
      {"field button off before setup", false, [](AppSettings& s) { s.setFieldButtonEnabled(false); }, {}},
      {"style before setup", false, [](AppSettings& s) { s.setAccentColor(AccentColor::blue); }, {"setFieldButton"}},
      {"shortcut preset",
       true,
       [](AppSettings& s) { s.setShortcutPreset(ShortcutPreset::ctrlShiftY); },
       {"setShortcut"}},
      {"shortcut off", true, [](AppSettings& s) { s.setShortcutEnabled(false); }, {"setShortcut"}},
      {"preset while the shortcut is off",
       true,
       [](AppSettings& s) {
         // Switching off sends one call with zeros. The preset chosen next leaves those arguments
         // as they are, so a single setShortcut is expected for the two changes.
         s.setShortcutEnabled(false);
         s.setShortcutPreset(ShortcutPreset::altShiftR);
       },
       {"setShortcut"}},
      {"preset before setup", false, [](AppSettings& s) { s.setShortcutPreset(ShortcutPreset::ctrlAltR); }, {}},
      {"scope", true, [](AppSettings& s) { s.setScope(WorkScope::selectedApps); }, {"setAllowedApps"}},
      {"excluded app while everywhere", true, [&](AppSettings& s) { s.excludeApp(notepad); }, {"setAllowedApps"}},
      {"selected app while everywhere", true, [&](AppSettings& s) { s.addApp(notepad); }, {}},
      {"run in background", true, [](AppSettings& s) { s.setRunInBackground(false); }, {"setBackground"}},
      {"run in background before setup", false, [](AppSettings& s) { s.setRunInBackground(false); }, {"setBackground"}},
      {"start with Windows", true, [](AppSettings& s) { s.setStartWithWindows(false); }, {"setBackground"}},
      {"start with Windows before setup", false, [](AppSettings& s) { s.setStartWithWindows(false); }, {}},
      {"unrelated settings",
       true,
       [](AppSettings& s) {
         s.setThemeMode(ThemeMode::dark);
         s.setHistoryRetention(HistoryRetention::week);
         s.setTranslateLanguage("German");
         s.setPopupTone(Tone::casual);
       },
       {}},
      {"setup again",
       true,
       [](AppSettings& s) { s.restartSetup(); },
       {"setShortcut", "setFieldButton", "setBackground"}},
      {"setup completed",
       false,
       [](AppSettings& s) { s.completeSetup(); },
       {"setShortcut", "setFieldButton", "setBackground"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig per row, because the controller remembers what it sent and an earlier row would
    // influence the next.
    auto rig = std::make_unique<Rig>(c.setupComplete);
    rig->start();
    // Drops the calls of the first sync, so what remains was caused by the change alone.
    rig->host.clearCalls();
    c.change(rig->h.settings);
    rig->h.loop.runUntilIdle();
    // Finishing or restarting setup flips the shortcut, the field button and the startup wish, but
    // the scope and its list stay the same, so setAllowedApps is missing from those rows.
    EXPECT_EQ(rig->methods(), c.sent);
  }
}

TEST(DesktopController, SendsTheListThatMattersForTheScopeInListOrder) {
  Rig rig;
  rig.h.settings.addApp(TargetApp("Word", "WINWORD.EXE"));
  rig.h.settings.addApp(TargetApp("Mail", "mail.exe"));
  rig.h.settings.excludeApp(TargetApp("Game", "game.exe"));
  rig.start();
  // While working everywhere the list means the apps to leave out, so the two selected apps are
  // not in it.
  EXPECT_EQ(rig.lastCall("setAllowedApps").argument("apps"), listOf({"game.exe"}));

  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.loop.runUntilIdle();
  DesktopTestHost::Call selected = rig.lastCall("setAllowedApps");
  EXPECT_EQ(selected.argument("everywhere"), EncodableValue(false));
  // Now the same argument means the apps to work in. They keep the order in which they were added
  // and their original spelling.
  EXPECT_EQ(selected.argument("apps"), listOf({"WINWORD.EXE", "mail.exe"}));

  // An excluded app does not matter while only the selected ones are used.
  rig.h.settings.excludeApp(TargetApp("Chat", "chat.exe"));
  rig.h.loop.runUntilIdle();
  // One call came from the first sync and one from the change of scope. The newly excluded app
  // must not have added a third.
  EXPECT_EQ(rig.host.callsOf("setAllowedApps").size(), 2u);

  // The app was added as WINWORD.EXE. Removing it in other letters must work, because the
  // executable is matched without regard to case.
  rig.h.settings.removeApp(TargetApp("Word", "winword.exe"));
  rig.h.loop.runUntilIdle();
  EXPECT_EQ(rig.lastCall("setAllowedApps").argument("apps"), listOf({"mail.exe"}));
}

TEST(DesktopController, KeepsTheNewerShortcutAnswerWhenAnOlderOneArrivesLate) {
  // Two overlapping requests are answered in both possible orders. Each row says which held call
  // is released first and what the registration must be after that single release.
  struct Case {
    const char* what;
    std::size_t firstReleased;
    ShortcutRegistration afterFirst;
  };
  // Call 0 asks for Ctrl + Alt + R and is answered "inUse"; call 1, sent
  // before that answer came, asks for Ctrl + Shift + Y and is answered
  // "failed".
  const Case cases[] = {
      {"older answer first", 0, ShortcutRegistration::ok},
      {"newer answer first", 1, ShortcutRegistration::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    // The first sync is answered at once and leaves the registration at ok, which gives the stale
    // answer something to overwrite if it were accepted. Holding starts only after that.
    rig.start();
    ASSERT_EQ(rig.desktop->registration(), ShortcutRegistration::ok);
    rig.host.hold("setShortcut");
    // Both changes are made before the loop runs, and still each one is sent as a call of its own;
    // nothing is merged.
    rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlAltR);
    rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlShiftY);
    rig.h.loop.runUntilIdle();
    ASSERT_EQ(rig.host.heldCalls(), 2u);

    // Indexed by call and not by order of release, so each request gets its own answer in both
    // rows.
    const Answer answers[] = {Answer::result(false, "inUse"), Answer::result(false, "failed")};
    int before = rig.notifications;
    rig.host.releaseHeld(c.firstReleased, answers[c.firstReleased]);
    rig.h.loop.runUntilIdle();
    // When call 0 is released first its "inUse" is already outdated and the registration stays ok.
    // When call 1 is released first its "failed" applies at once.
    EXPECT_EQ(rig.desktop->registration(), c.afterFirst);

    // Gives the other one of the two: 1 for 0 and 0 for 1. The indexes of the held calls do not
    // move when one has been released.
    std::size_t second = 1 - c.firstReleased;
    rig.host.releaseHeld(second, answers[second]);
    rig.h.loop.runUntilIdle();
    // Whatever the order, the newest request decides in the end.
    EXPECT_EQ(rig.desktop->registration(), ShortcutRegistration::failed);
    EXPECT_EQ(rig.notifications - before, 1) << "only the newest answer is stored and notified";
  }
}

TEST(DesktopController, ExplainsTheShortcutProblemWithTheCurrentPresetsLabel) {
  // The problem text is absent when there is nothing to explain. That is so for a registered
  // shortcut and also for one the user switched off.
  struct Case {
    const char* what;
    bool enabled;
    Answer answer;
    ShortcutRegistration registration;
    std::optional<std::string> problem;
  };
  // Only the text for a shortcut in use names the preset. A refusal and a host error share one
  // text, because both arrive as failed. In the last row the host answers "inUse", but nothing was
  // to be registered, so the result is disabled and no problem is shown.
  const Case cases[] = {
      {"registered", true, Answer::result(true), ShortcutRegistration::ok, std::nullopt},
      {"in use", true, Answer::result(false, "inUse"), ShortcutRegistration::inUse,
       "Alt + Shift + R is already used by another app. Choose a different shortcut."},
      {"refused", true, Answer::result(false, "failed"), ShortcutRegistration::failed,
       "Windows didn't accept this shortcut. Choose a different one."},
      {"host error", true, Answer::failure("bad_args", "modifiers and key are required"), ShortcutRegistration::failed,
       "Windows didn't accept this shortcut. Choose a different one."},
      {"no desktop channel", true, Answer::notImplemented(), ShortcutRegistration::unavailable,
       "The shortcut is only available in the Windows app."},
      {"switched off", false, Answer::result(false, "inUse"), ShortcutRegistration::disabled, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.h.settings.setShortcutPreset(ShortcutPreset::altShiftR);
    rig.h.settings.setShortcutEnabled(c.enabled);
    // Must be set before start(), because the answer to the first sync is the one being checked.
    rig.host.answer("setShortcut", c.answer);
    rig.start();
    EXPECT_EQ(rig.desktop->registration(), c.registration);
    EXPECT_EQ(rig.desktop->shortcutProblem(), c.problem);
  }
}

TEST(DesktopController, RecordsARefusedStartupChangeAndNotifiesOnlyWhenThatChanges) {
  Rig rig;
  // The refusal already happens in the first sync, so the flag is set before any change is made.
  rig.host.answer("setBackground", Answer::result(false));
  rig.start();
  EXPECT_TRUE(rig.desktop->startupFailed());

  int before = rig.notifications;
  // This change is refused as well. The flag keeps its value, so listeners are not called again.
  rig.h.settings.setStartWithWindows(false);
  rig.h.loop.runUntilIdle();
  EXPECT_TRUE(rig.desktop->startupFailed());
  EXPECT_EQ(rig.notifications, before) << "still refused: nothing new to show";

  rig.host.answer("setBackground", Answer::result(true));
  // Makes the arguments differ once more, so that a new call goes out and picks up the friendlier
  // answer. The flag goes from true to false, which is worth exactly one notification.
  rig.h.settings.setStartWithWindows(true);
  rig.h.loop.runUntilIdle();
  EXPECT_FALSE(rig.desktop->startupFailed());
  EXPECT_EQ(rig.notifications, before + 1);

  // The bridge turns the error into false, so the controller sees it as an ordinary refusal.
  rig.host.answer("setBackground", Answer::failure("boom"));
  rig.h.settings.setRunInBackground(false);
  rig.h.loop.runUntilIdle();
  EXPECT_TRUE(rig.desktop->startupFailed()) << "a host error counts as a refusal";
}

TEST(DesktopController, IgnoresABackgroundAnswerThatANewerChangeOvertook) {
  Rig rig;
  rig.start();
  rig.host.hold("setBackground");
  rig.h.settings.setStartWithWindows(false);
  rig.h.settings.setRunInBackground(false);
  rig.h.loop.runUntilIdle();
  ASSERT_EQ(rig.host.heldCalls(), 2u);

  // The newer call is accepted first, then the refusal of the older one arrives. If the late
  // answer were taken, startupFailed() would be true although the latest state was accepted.
  rig.host.releaseHeld(1, Answer::result(true));
  rig.host.releaseHeld(0, Answer::result(false));
  rig.h.loop.runUntilIdle();
  EXPECT_FALSE(rig.desktop->startupFailed());
}

TEST(DesktopController, WorksWithAHostThatLacksAnyOfTheMethods) {
  // Takes away one of the four methods at a time, so that a gap at any place in the sequence is
  // tried.
  for (const std::string& method : kAllSyncMethods) {
    SCOPED_TRACE(method);
    Rig rig;
    rig.host.answer(method, Answer::notImplemented());
    rig.start();
    // A missing method must not stop the ones after it from being sent.
    EXPECT_EQ(rig.methods(), kAllSyncMethods);
    EXPECT_EQ(rig.desktop->registration(),
              method == "setShortcut" ? ShortcutRegistration::unavailable : ShortcutRegistration::ok);
    // No answer to setBackground is not a refusal, so it raises no startup failure.
    EXPECT_FALSE(rig.desktop->startupFailed());

    // Later changes still go out as usual.
    rig.host.clearCalls();
    rig.h.settings.setAccentColor(AccentColor::indigo);
    rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlShiftY);
    rig.h.loop.runUntilIdle();
    // The order is that of the changes, accent first, and not the order of the first sync.
    EXPECT_EQ(rig.methods(), (std::vector<std::string>{"setFieldButton", "setShortcut"}));
  }
}

TEST(DesktopController, RunsWithoutADesktopChannelAtAll) {
  Rig rig;
  // Removed before start(), so even the first sync meets a channel on which nobody answers.
  rig.host.removeHandler();
  rig.start();
  EXPECT_EQ(rig.desktop->registration(), ShortcutRegistration::unavailable);
  EXPECT_EQ(rig.desktop->shortcutProblem(), "The shortcut is only available in the Windows app.");
  EXPECT_FALSE(rig.desktop->startupFailed());

  // A host that cannot paste counts as a source without a window, not as
  // an application that was closed.
  rig.writing.load("text", kMail);
  EXPECT_TRUE(rig.desktop->canReplaceInSource()) << "nothing is known against it before the first try";
  int notified = 0;
  // A separate counter that starts here, so the notifications of the sync are not part of it.
  Subscription counting = rig.desktop->addListener([&] { ++notified; });
  Task<std::optional<ReplaceOutcome>> replacing = rig.desktop->replaceInSource("new text");
  // The bridge itself reports appClosed for this reply. The controller consults
  // replaceUnavailable() and gives no outcome instead, so the user is not told that the
  // application was closed.
  EXPECT_EQ(finish(rig.h.loop, replacing), std::nullopt);
  EXPECT_FALSE(rig.desktop->canReplaceInSource());
  // The listeners are called because canReplaceInSource() has changed, so that an interface
  // offering the action can take it away.
  EXPECT_EQ(notified, 1);
}

// --- Shortcut events -----------------------------------------------------------

TEST(DesktopController, TurnsEveryShortcutResultIntoItsNotice) {
  // One row per status, with the notice expected when the host names an application and when it
  // does not. Where no application is known, the text says "This app" instead of a name.
  struct Case {
    ShortcutStatus status;
    std::optional<std::string> withMail;    // none: the notice is cleared
    std::optional<std::string> withoutApp;  // none: the notice is cleared
    bool isError;
  };
  const Case cases[] = {
      {ShortcutStatus::captured, std::nullopt, std::nullopt, false},
      {ShortcutStatus::empty,
       "No selected text was found in Mail. Select some text and press Ctrl + Shift + Y again. Some apps, such as "
       "games or remote desktops, don't let other apps copy text.",
       "No selected text was found in This app. Select some text and press Ctrl + Shift + Y again. Some apps, such "
       "as games or remote desktops, don't let other apps copy text.",
       false},
      {ShortcutStatus::notText, "What's selected in Mail isn't text, so Sorvane can't work with it.",
       "What's selected in This app isn't text, so Sorvane can't work with it.", false},
      {ShortcutStatus::notAllowed, "Sorvane isn't turned on for Mail, so nothing was read from it.",
       "Sorvane isn't turned on for This app, so nothing was read from it.", false},
      {ShortcutStatus::elevated,
       "Mail is running as administrator, and Windows doesn't let Sorvane read from it. Copy and paste the text "
       "into Sorvane instead.",
       "This app is running as administrator, and Windows doesn't let Sorvane read from it. Copy and paste the "
       "text into Sorvane instead.",
       true},
      {ShortcutStatus::unsupported,
       "Sorvane can't access this app. It may be running as administrator or protected by Windows. Copy and paste "
       "the text instead.",
       "Sorvane can't access this app. It may be running as administrator or protected by Windows. Copy and paste "
       "the text instead.",
       true},
      {ShortcutStatus::self, std::nullopt, std::nullopt, false},
      {ShortcutStatus::focusChanged, "You switched windows before the text could be read. Try again.",
       "You switched windows before the text could be read. Try again.", false},
      {ShortcutStatus::clipboard, "Another app was using the clipboard. Try again in a moment.",
       "Another app was using the clipboard. Try again in a moment.", true},
      {ShortcutStatus::noWindow, std::nullopt, std::nullopt, false},
  };
  // One rig serves all rows, so serial and notifications are compared with values taken inside the
  // loop and never with fixed numbers.
  Rig rig;
  rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlShiftY);
  rig.start();
  const EncodableValue prior = mapOf({{"status", "notText"}, {"executable", "prior.exe"}});
  for (const Case& c : cases) {
    for (bool withApp : {true, false}) {
      SCOPED_TRACE(std::string(memberName(c.status)) + (withApp ? " from Mail" : " without app"));
      // Without an earlier notice, the rows that expect none would pass even if the controller did
      // nothing.
      rig.shortcut(prior);  // a notice to replace or clear
      ASSERT_TRUE(rig.desktop->notice());
      // Taken after the prior notice, so the differences checked below belong to the tested event
      // alone.
      std::int64_t serial = rig.desktop->noticeSerial();
      int before = rig.notifications;

      // Copied into a string because mailEvent() needs a null-terminated text.
      std::string status(memberName(c.status));
      rig.shortcut(withApp ? mailEvent(status.c_str()) : mapOf({{"status", EncodableValue(status)}}));

      const std::optional<std::string>& message = withApp ? c.withMail : c.withoutApp;
      std::optional<ShortcutNotice> expected;
      if (message) {
        std::optional<SourceApp> candidate;
        // Only a refused app that the host has named can be offered for allowing. Without an app
        // there is nothing to add to the list.
        if (c.status == ShortcutStatus::notAllowed && withApp) candidate = kMail;
        expected = ShortcutNotice{*message, c.isError, candidate};
      }
      EXPECT_EQ(rig.desktop->notice(), expected);
      // The serial counts uses of the shortcut and not notices, so it rises by one even for
      // captured, self and noWindow, which just clear the notice.
      EXPECT_EQ(rig.desktop->noticeSerial(), serial + 1);
      EXPECT_EQ(rig.notifications, before + 1);
    }
  }
}

TEST(DesktopController, ShowsTheUnsupportedNoticeForAnUnknownStatus) {
  Rig rig;
  rig.start();
  // The bridge reads the unknown name as unsupported. The text for that status names no app, so
  // the executable sent here does not appear in it.
  rig.shortcut(mapOf({{"status", "somethingNew"}, {"executable", "mail.exe"}}));
  ASSERT_TRUE(rig.desktop->notice());
  EXPECT_EQ(rig.desktop->notice()->message,
            "Sorvane can't access this app. It may be running as administrator or protected by Windows. Copy and "
            "paste the text instead.");
  EXPECT_TRUE(rig.desktop->notice()->isError);
  EXPECT_EQ(rig.desktop->noticeSerial(), 1);
}

TEST(DesktopController, NamesTheExecutableWhenTheHostGivesAnEmptyName) {
  Rig rig;
  rig.start();
  // The bridge already puts the executable in place of the empty name, so the notice needs no
  // fallback of its own here.
  rig.shortcut(mapOf({{"status", "notText"}, {"name", ""}, {"executable", "notepad.exe"}}));
  ASSERT_TRUE(rig.desktop->notice());
  EXPECT_EQ(rig.desktop->notice()->message,
            "What's selected in notepad.exe isn't text, so Sorvane can't work with it.");
}

TEST(DesktopController, LoadsCapturedTextWithItsSourceIntoTheWritePage) {
  Rig rig;
  rig.start();
  // Puts up a notice first, so that the capture below can be seen to remove it.
  rig.shortcut(mailEvent("clipboard"));
  ASSERT_TRUE(rig.desktop->notice());

  rig.shortcut(mapOf({{"status", "captured"},
                      {"name", "Mail"},
                      {"executable", "mail.exe"},
                      {"windowId", std::int64_t{4242}},
                      {"text", "Dear team, teh report is late."}}));
  EXPECT_EQ(rig.writing.input().text, "Dear team, teh report is late.");
  EXPECT_EQ(rig.writing.source(), kMail);
  EXPECT_FALSE(rig.desktop->notice());
  // Both the clipboard event and the capture were shortcut uses, so the serial stands at 2.
  EXPECT_EQ(rig.desktop->noticeSerial(), 2);

  // A capture without text and app replaces what was loaded before, the source included. Keeping
  // the old source would let a later replace go to the wrong window.
  rig.shortcut(mapOf({{"status", "captured"}}));
  EXPECT_EQ(rig.writing.input().text, "") << "no text loads an empty one";
  EXPECT_EQ(rig.writing.source(), std::nullopt);
  EXPECT_EQ(rig.desktop->noticeSerial(), 3);
}

TEST(DesktopController, TakesOnlyCapturedTextWithoutAnAppBeforeSetupAndShowsNothing) {
  Rig rig(false);
  rig.start();
  int before = rig.notifications;

  // A capture that names no app is accepted even though setup is not finished.
  rig.shortcut(mapOf({{"status", "captured"}, {"text", "from the main window"}}));
  EXPECT_EQ(rig.writing.input().text, "from the main window");
  EXPECT_EQ(rig.writing.source(), std::nullopt);

  // The same status with an executable is ignored as a whole, so the earlier text stays.
  rig.shortcut(mapOf({{"status", "captured"}, {"executable", "mail.exe"}, {"text", "from Mail"}}));
  EXPECT_EQ(rig.writing.input().text, "from the main window") << "text from another app waits for setup";

  for (ShortcutStatus status : allMembers<ShortcutStatus>()) {
    // The other statuses must have no visible effect before setup; captured is checked separately
    // around this loop.
    if (status == ShortcutStatus::captured) continue;
    rig.shortcut(mapOf({{"status", EncodableValue(memberName(status))}}));
  }
  // It is the absence of an app that lets a capture through, not the presence of text, so this one
  // empties the page.
  rig.shortcut(mapOf({{"status", "captured"}}));
  EXPECT_EQ(rig.writing.input().text, "");

  EXPECT_FALSE(rig.desktop->notice());
  EXPECT_EQ(rig.desktop->noticeSerial(), 0);
  // Loading text changes the Write page and not the controller, so the controller's own listeners
  // hear nothing in this test.
  EXPECT_EQ(rig.notifications, before);
}

TEST(DesktopController, CountsEverySettingsRequest) {
  for (bool setupComplete : {true, false}) {
    SCOPED_TRACE(setupComplete ? "after setup" : "before setup");
    Rig rig(setupComplete);
    rig.start();
    int before = rig.notifications;
    // Both requests are queued before the loop runs and must still count as two, each with its own
    // notification.
    rig.host.sendOpenSettings();
    rig.host.sendOpenSettings();
    rig.h.loop.runUntilIdle();
    EXPECT_EQ(rig.desktop->settingsRequestSerial(), 2);
    EXPECT_EQ(rig.notifications, before + 2);
    // Asking for the settings is not a use of the shortcut.
    EXPECT_EQ(rig.desktop->noticeSerial(), 0);
  }
}

TEST(DesktopController, DismissesANoticeOnlyWhenOneIsShown) {
  Rig rig;
  rig.start();
  rig.shortcut(mailEvent("focusChanged"));
  ASSERT_TRUE(rig.desktop->notice());
  int before = rig.notifications;
  rig.desktop->dismissNotice();
  EXPECT_FALSE(rig.desktop->notice());
  EXPECT_EQ(rig.notifications, before + 1);
  // With no notice left, a second call changes nothing and must not wake the listeners.
  rig.desktop->dismissNotice();
  EXPECT_EQ(rig.notifications, before + 1);
  EXPECT_EQ(rig.desktop->noticeSerial(), 1) << "dismissing is not a shortcut use";
}

// --- Allowing an app --------------------------------------------------------------

TEST(DesktopController, AllowsTheCandidateOfANoticeOnceAndSaysHowToUseIt) {
  Rig rig;
  // The allowed list reaches the host only under this scope, which is needed for the check of
  // setAllowedApps below.
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.settings.addApp(TargetApp("Word", "winword.exe"));
  rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlAltR);
  rig.start();
  rig.shortcut(mailEvent("notAllowed"));
  // Both parts must be present, because the candidate is dereferenced when it is allowed.
  ASSERT_TRUE(rig.desktop->notice() && rig.desktop->notice()->allowCandidate);

  rig.host.clearCalls();
  int before = rig.notifications;
  rig.desktop->allowApp(*rig.desktop->notice()->allowCandidate);
  rig.h.loop.runUntilIdle();
  // The new app goes to the end, behind the one already there, without its window.
  EXPECT_EQ(rig.h.settings.selectedApps(),
            (std::vector<TargetApp>{TargetApp("Word", "winword.exe"), TargetApp("Mail", "mail.exe")}));
  EXPECT_EQ(rig.h.settings.selectedApps()[1].name(), "Mail");
  EXPECT_EQ(rig.h.settings.scope(), WorkScope::selectedApps);
  EXPECT_EQ(rig.desktop->notice(),
            (ShortcutNotice{"Mail is now allowed. Select text there and press Ctrl + Alt + R.", false, std::nullopt}));
  // Changing the settings and showing the confirmation must add up to one notification.
  EXPECT_EQ(rig.notifications, before + 1);
  EXPECT_EQ(rig.lastCall("setAllowedApps").argument("apps"), listOf({"winword.exe", "mail.exe"}));
  EXPECT_EQ(rig.desktop->noticeSerial(), 1) << "allowing is not a shortcut use";

  // The same program in other letters is not added twice.
  rig.host.clearCalls();
  // MAIL.EXE matches the mail.exe already in the list, so the list and what the host knows stay as
  // they are. The confirmation is shown again all the same, with the name just given.
  rig.desktop->allowApp(SourceApp("MAIL", "MAIL.EXE"));
  rig.h.loop.runUntilIdle();
  EXPECT_EQ(rig.h.settings.selectedApps().size(), 2u);
  EXPECT_EQ(rig.desktop->notice()->message, "MAIL is now allowed. Select text there and press Ctrl + Alt + R.");
  EXPECT_TRUE(rig.host.callsOf("setAllowedApps").empty());
}

TEST(DesktopController, AllowsAnAppWithoutChangingTheScope) {
  Rig rig;
  rig.start();
  rig.host.clearCalls();
  rig.desktop->allowApp(kMail);
  rig.h.loop.runUntilIdle();
  // The app is stored for a later change of scope, but the scope itself is not narrowed by
  // allowing one app.
  EXPECT_EQ(rig.h.settings.scope(), WorkScope::everywhere);
  EXPECT_EQ(rig.h.settings.selectedApps(), std::vector<TargetApp>{TargetApp("Mail", "mail.exe")});
  EXPECT_TRUE(rig.host.calls().empty()) << "the selected list does not matter while working everywhere";
}

// --- Replacing in the source app ---------------------------------------------------

TEST(DesktopController, ReplacesNothingWithoutASourceWindow) {
  struct Case {
    const char* what;
    std::optional<SourceApp> source;
  };
  // Text typed by hand has no source, and a source can lack a window. Both leave nothing to paste
  // into.
  const Case cases[] = {
      {"typed text", std::nullopt},
      {"source without window", SourceApp("Mail", "mail.exe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.start();
    // Removes the calls of the first sync, so the empty list below proves that no paste was
    // attempted.
    rig.host.clearCalls();
    rig.writing.load("text", c.source);
    Task<std::optional<ReplaceOutcome>> replacing = rig.desktop->replaceInSource("new text");
    // An empty optional means that no attempt was made, which differs from every ReplaceOutcome.
    EXPECT_EQ(finish(rig.h.loop, replacing), std::nullopt);
    EXPECT_TRUE(rig.host.calls().empty());
  }
}

TEST(DesktopController, MarksTheSuggestionReplacedOnlyWhenTheHostReplacedIt) {
  // Every outcome other than replaced must leave the entry at suggested, so the history does not
  // claim a change that never reached the app.
  struct Case {
    Answer answer;
    ReplaceOutcome outcome;
    HistoryOutcome recorded;
  };
  const Case cases[] = {
      {Answer::result(true), ReplaceOutcome::replaced, HistoryOutcome::replaced},
      {Answer::result(false, "gone"), ReplaceOutcome::appClosed, HistoryOutcome::suggested},
      {Answer::result(false, "focus"), ReplaceOutcome::couldNotFocus, HistoryOutcome::suggested},
      {Answer::result(false, "busy"), ReplaceOutcome::busy, HistoryOutcome::suggested},
      {Answer::result(false, "clipboard"), ReplaceOutcome::clipboardBusy, HistoryOutcome::suggested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(memberName(c.outcome));
    Rig rig;
    rig.h.signIn();
    rig.start();
    rig.suggest("teh report", kMail, "The report");
    // Copied out now, so that the entry can still be looked up once the replace has finished.
    std::string id = *rig.writing.historyId();
    rig.host.clearCalls();
    rig.host.answer("replaceSelection", c.answer);

    Task<std::optional<ReplaceOutcome>> replacing = rig.desktop->replaceInSource("The report");
    EXPECT_EQ(finish(rig.h.loop, replacing), c.outcome);
    DesktopTestHost::Call call = rig.lastCall("replaceSelection");
    EXPECT_EQ(call.argument("windowId"), EncodableValue(std::int64_t{4242}));
    EXPECT_EQ(call.argument("text"), EncodableValue("The report"));
    // The history is checked separately from the returned outcome, since the controller could
    // report one and record another.
    EXPECT_EQ(rig.outcomeOf(id), c.recorded);
  }
}

TEST(DesktopController, PassesAReplaceErrorToTheCaller) {
  Rig rig;
  rig.start();
  rig.writing.load("text", kMail);
  // Unlike an error of setShortcut or setBackground, this one is not turned into a state of the
  // controller.
  rig.host.answer("replaceSelection", Answer::failure("bad_args", "windowId and text are required"));
  Task<std::optional<ReplaceOutcome>> replacing = rig.desktop->replaceInSource("new text");
  EXPECT_THROW(finish(rig.h.loop, replacing), std::runtime_error);
}

TEST(DesktopController, LeavesANewerSuggestionUnmarkedWhenTheReplaceEnds) {
  Rig rig;
  rig.h.signIn();
  rig.start();
  rig.suggest("teh report", kMail, "The report");
  std::string pasted = *rig.writing.historyId();
  rig.host.hold("replaceSelection");
  Task<std::optional<ReplaceOutcome>> replacing = rig.desktop->replaceInSource("The report");
  // Gets the paste as far as the host, where it waits. Otherwise the second tool would run before
  // the replace had begun.
  rig.h.loop.runUntilIdle();
  ASSERT_EQ(rig.host.heldCalls(), 1u);

  // The user runs another tool while the host is still pasting.
  rig.h.api.writeScript.answer(resultOf("A shorter report"));
  Task<void> running = rig.writing.run(WritingAction::shorter);
  finish(rig.h.loop, running);
  std::string newer = *rig.writing.historyId();
  // Two separate entries are needed, or the check at the end would say nothing.
  ASSERT_NE(newer, pasted);

  rig.host.releaseHeld(0, Answer::result(true));
  EXPECT_EQ(finish(rig.h.loop, replacing), ReplaceOutcome::replaced);
  // The finished paste belongs to the first suggestion. Marking whatever the page shows at that
  // moment would wrongly record the shorter text as replaced.
  EXPECT_EQ(rig.outcomeOf(newer), HistoryOutcome::suggested);
}

// --- Dispose ------------------------------------------------------------------------

TEST(DesktopController, StopsListeningAndNotifyingWhenDisposed) {
  Rig rig;
  rig.start();
  // Leaves two requests open across dispose(), held in the order of the changes below: index 0 is
  // the shortcut, index 1 the background.
  rig.host.hold("setShortcut");
  rig.host.hold("setBackground");
  rig.h.settings.setShortcutPreset(ShortcutPreset::ctrlShiftY);
  rig.h.settings.setStartWithWindows(false);
  rig.h.loop.runUntilIdle();
  ASSERT_EQ(rig.host.heldCalls(), 2u);

  // The object stays alive after this, so its state can still be read and compared.
  rig.desktop->dispose();
  // Clears the record only. The held calls remain and can be released.
  rig.host.clearCalls();
  // Each of these answers would change the state of a listening controller: the first the
  // registration, the second the startup failure.
  rig.host.releaseHeld(0, Answer::result(false, "inUse"));
  rig.host.releaseHeld(1, Answer::result(false));
  // From here on the remaining inputs are tried: a shortcut event, a settings request and two
  // settings changes that would normally be sent.
  rig.shortcut(mailEvent("notText"));
  rig.host.sendOpenSettings();
  rig.h.settings.setAccentColor(AccentColor::purple);
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.loop.runUntilIdle();

  // Still the answer to the first sync, since the "inUse" came after dispose().
  EXPECT_EQ(rig.desktop->registration(), ShortcutRegistration::ok);
  EXPECT_FALSE(rig.desktop->startupFailed());
  EXPECT_FALSE(rig.desktop->notice());
  EXPECT_EQ(rig.desktop->noticeSerial(), 0);
  EXPECT_EQ(rig.desktop->settingsRequestSerial(), 0);
  EXPECT_TRUE(rig.host.calls().empty());
  EXPECT_EQ(rig.notifications, 1) << "only the first sync's answer notified";
}

TEST(DesktopController, LetsAnswersArriveSafelyAfterItIsGone) {
  Rig rig;
  rig.h.signIn();
  rig.start();
  rig.suggest("teh report", kMail, "The report");
  std::string id = *rig.writing.historyId();
  rig.host.hold("setShortcut");
  rig.host.hold("replaceSelection");
  // Sent before the replace, so this is held call 0 and the paste is held call 1.
  rig.h.settings.setShortcutEnabled(false);
  Task<std::optional<ReplaceOutcome>> replacing = rig.desktop->replaceInSource("The report");
  rig.h.loop.runUntilIdle();
  ASSERT_EQ(rig.host.heldCalls(), 2u);

  rig.desktop->dispose();
  // Destroys the controller while two operations are waiting. Their continuations must not touch
  // it when the answers arrive.
  rig.desktop.reset();
  rig.host.releaseHeld(0, Answer::result(true));
  rig.host.releaseHeld(1, Answer::result(true));
  // The task belongs to the test and not to the controller, so it still ends with the host's real
  // outcome.
  EXPECT_EQ(finish(rig.h.loop, replacing), ReplaceOutcome::replaced);
  EXPECT_EQ(rig.outcomeOf(id), HistoryOutcome::suggested) << "a gone controller marks nothing";
}

}  // namespace
}  // namespace sorvane
