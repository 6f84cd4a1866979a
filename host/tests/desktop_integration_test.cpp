// The "tolvik/desktop" channel through encoded calls from the app's side,
// with the real hot keys, foreground and WinEvent hook of Wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host/tests/desktop_test_support.h"
#include "host/window/bring_to_front.h"
#include "host/window/win32_window.h"

namespace sorvane {
namespace {

using namespace desktop_testing;

// Typed as 32-bit integers so that args() sends them as such; the cases for 64-bit values widen
// them explicitly.
constexpr std::int32_t kCtrlShift = MOD_CONTROL | MOD_SHIFT;
constexpr std::int32_t kF9 = VK_F9;

// Another registration of the combination fails exactly while someone
// holds it.
bool combinationTaken(UINT modifiers, UINT key) {
  // A successful probe holds the combination itself, so it is released at once; otherwise the next
  // registration by the host would fail.
  if (::RegisterHotKey(nullptr, 0x7777, modifiers, key)) {
    ::UnregisterHotKey(nullptr, 0x7777);
    return false;
  }
  // Any other failure counts as not taken, so an unrelated error is not mistaken for a holder.
  return ::GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
}

// Builds the whole chord as one SendInput batch, which other input cannot interleave.
// Ctrl+Shift+F9 gives six events: Ctrl, Shift and F9 down, then F9, Shift and Ctrl up. Just
// MOD_CONTROL and MOD_SHIFT are looked at; other modifier bits press nothing.
void pressChord(UINT modifiers, WORD key) {
  std::vector<INPUT> inputs;
  auto add = [&](WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  if (modifiers & MOD_CONTROL) add(VK_CONTROL, false);
  if (modifiers & MOD_SHIFT) add(VK_SHIFT, false);
  add(key, false);
  add(key, true);
  // Modifiers go up in the reverse order and after the key, so they are down for as long as the
  // key is, and no key stays pressed for the next test.
  if (modifiers & MOD_SHIFT) add(VK_SHIFT, true);
  if (modifiers & MOD_CONTROL) add(VK_CONTROL, true);
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class DesktopChannel : public DesktopFixture {
 protected:
  // Asks again each second: under load another window that was still
  // coming forward may take the front after the first request was granted.
  bool comeToFront(HWND window) {
    // Ten attempts of up to a second each bound the wait to about ten seconds before the caller's
    // assertion fails.
    for (int attempt = 0; attempt < 10; ++attempt) {
      // A window already in front is left alone, since a needless request could start another
      // round of activation.
      if (::GetForegroundWindow() != window) bringToFront(window);
      if (waitUntil([&] { return ::GetForegroundWindow() == window; }, 1s)) return true;
    }
    return false;
  }
};

// The cases run in order against one integration, so a row that expects no registration right
// after one that had it, such as "disabled", also shows that the earlier registration was given
// up.
TEST_F(DesktopChannel, SetShortcutRegistersOnlyWhenEnabledIsTrueAndBothIntegersArrive) {
  struct Case {
    const char* what;
    EncodableValue arguments;
    MethodResult reply;
    bool registered;
  };
  const MethodResult ok = MethodResult::success(okMap(true));
  const MethodResult badArgs = MethodResult::error("bad_args", std::string("modifiers and key are required"));
  // Without arguments "enabled" is not true, so the call succeeds as a switch-off and the missing
  // integers do not matter; they are demanded just when the shortcut is to be enabled. In the last
  // row 0x1'0000'0006 is cut to its low 32 bits, 6, which is Ctrl+Shift again.
  const Case cases[] = {
      {"int32 values", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", kF9}}), ok, true},
      {"disabled", args({{"enabled", false}, {"modifiers", kCtrlShift}, {"key", kF9}}), ok, false},
      {"int64 values", args({{"enabled", true}, {"modifiers", std::int64_t{kCtrlShift}}, {"key", std::int64_t{kF9}}}),
       ok, true},
      {"enabled not a boolean", args({{"enabled", "true"}, {"modifiers", kCtrlShift}, {"key", kF9}}), ok, false},
      {"no key", args({{"enabled", true}, {"modifiers", kCtrlShift}}), badArgs, false},
      {"key a string", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", "120"}}), badArgs, false},
      {"no arguments", EncodableValue(), ok, false},
      {"only the low 32 bits count",
       args({{"enabled", true}, {"modifiers", std::int64_t{0x1'0000'0000} | kCtrlShift}, {"key", kF9}}), ok, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("setShortcut", c.arguments), c.reply) << c.what;
    // The integration's own view and the system's are checked separately, since a flag alone could
    // claim a hot key that was not registered or hide one that was leaked.
    EXPECT_EQ(integration->shortcutRegistered(), c.registered) << c.what;
    EXPECT_EQ(combinationTaken(kCtrlShift | MOD_NOREPEAT, kF9), c.registered) << c.what;
  }
}

TEST_F(DesktopChannel, SetShortcutAnswersInUseWhenAnotherProgramHoldsTheCombination) {
  // 6 is MOD_CONTROL (2) | MOD_SHIFT (4) and 120 is VK_F9, the same combination the test asks for
  // below. It is held by a separate process, as a conflict with another program would be.
  std::optional<Target> holder = Target::start(L"--hold-hotkey=6,120");
  ASSERT_TRUE(holder);
  // A taken combination is a successful reply carrying false and a reason, not a channel error.
  EXPECT_EQ(call("setShortcut", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", kF9}})),
            MethodResult::success(okMap(false, "inUse")));
  EXPECT_FALSE(integration->shortcutRegistered());
  // A combination nobody holds still works afterwards.
  EXPECT_EQ(call("setShortcut", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", VK_F10}})),
            MethodResult::success(okMap(true)));
}

// The hook is needed just when the shortcut works everywhere except in listed programs, because
// then the registration has to follow the window in front. With an allowed list, or with nothing
// excluded, no hook is installed.
TEST_F(DesktopChannel, SetAllowedAppsHooksTheForegroundOnlyForAnExclusionList) {
  auto* tracker = dynamic_cast<UntrackedFieldButton*>(integration->fieldButton());
  ASSERT_NE(tracker, nullptr);
  struct Case {
    const char* what;
    EncodableValue arguments;
    bool everywhere;
    std::set<std::wstring> executables;
    bool hooked;
  };
  // Names are lower-cased before they enter the set, so "NOTEPAD.EXE" and "notepad.exe" become one
  // entry, and the number 7 is dropped: four items give two. "everywhere" is true unless it is the
  // boolean false, so 0 leaves it on, and a list of the wrong type counts as empty.
  const Case cases[] = {
      {"everywhere, nothing excluded", args({{"everywhere", true}, {"apps", EncodableList{}}}), true, {}, false},
      {"excluded, case folded, non-strings skipped",
       args({{"everywhere", true}, {"apps", EncodableList{"NOTEPAD.EXE", "notepad.exe", 7, "Word.exe"}}}), true,
       {L"notepad.exe", L"word.exe"}, true},
      {"only allowed ones", args({{"everywhere", false}, {"apps", EncodableList{"notepad.exe"}}}), false,
       {L"notepad.exe"}, false},
      {"everywhere not a boolean", args({{"everywhere", 0}, {"apps", EncodableList{"a.exe"}}}), true, {L"a.exe"}, true},
      {"apps not a list", args({{"everywhere", true}, {"apps", "a.exe"}}), true, {}, false},
      {"no arguments", EncodableValue(), true, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("setAllowedApps", c.arguments), MethodResult::success()) << c.what;
    EXPECT_EQ(tracker->everywhere(), c.everywhere) << c.what;
    EXPECT_EQ(tracker->executables(), c.executables) << c.what;
    EXPECT_EQ(integration->foregroundHookInstalled(), c.hooked) << c.what;
  }
}

// Wine 8 installs the foreground hook but never delivers
// EVENT_SYSTEM_FOREGROUND to it, so the program in front is changed first and
// the registration then evaluated by "setAllowedApps", which runs the same
// evaluation as the hook's callback.
TEST_F(DesktopChannel, AnExcludedProgramGetsTheKeysWhileItIsInFront) {
  // The probe first: a window that is still being activated would take the
  // front in the middle of a case.
  std::optional<ChildProcess> other = ChildProcess::start(besideTestProgram(L"probes\\alpha-probe.exe"), L"window Other");
  ASSERT_TRUE(other);
  // Waits for the window itself, because a started process does not have one yet.
  HWND otherWindow = waitForWindowOf(other->id(), L"Sorvane.IdentityProbe");
  ASSERT_NE(otherWindow, nullptr);
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  ASSERT_EQ(call("setShortcut", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", kF9}})),
            MethodResult::success(okMap(true)));
  // Written in capitals although the program is sorvane_target.exe, so the match must ignore case
  // here too.
  const EncodableValue excludeTarget = args({{"everywhere", true}, {"apps", EncodableList{"SORVANE_TARGET.EXE"}}});

  struct Case {
    const char* what;
    HWND front;
    EncodableValue scope;
    bool registered;
  };
  // The order of the rows matters, since each one flips the registration the row before it left.
  // The second row allows no program at all and still keeps the hot key: a press in a program that
  // is not allowed must reach the host so that it can be reported.
  const Case cases[] = {
      {"the excluded program in front", target->window, excludeTarget, false},
      {"a list of allowed programs keeps it everywhere", target->window,
       args({{"everywhere", false}, {"apps", EncodableList{}}}), true},
      {"the excluded program in front again", target->window, excludeTarget, false},
      {"another program in front", otherWindow, excludeTarget, true},
  };
  for (const Case& c : cases) {
    // Evaluated against the window in front when the call ran; a window that
    // came forward on its own meanwhile makes the case run again.
    bool frontHeld = false;
    for (int attempt = 0; attempt < 3 && !frontHeld; ++attempt) {
      ASSERT_TRUE(comeToFront(c.front)) << c.what;
      ASSERT_EQ(call("setAllowedApps", c.scope), MethodResult::success()) << c.what;
      // Read again after the call: if the window is still in front, the evaluation can be taken to
      // have seen it; if not, the result says nothing about this case and the attempt is repeated.
      frontHeld = ::GetForegroundWindow() == c.front;
    }
    ASSERT_TRUE(frontHeld) << c.what;
    EXPECT_EQ(integration->shortcutRegistered(), c.registered) << c.what;
    // While an excluded program is in front the combination must be free in the system, or the
    // program would not get the keys.
    EXPECT_EQ(combinationTaken(kCtrlShift | MOD_NOREPEAT, kF9), c.registered) << c.what;
  }
}

// Covers the two refusals in turn: a press in the app's own window reports just a status, while a
// press in a program that is not allowed also says which program and window it was.
TEST_F(DesktopChannel, RefusedPressesAreReportedToTheAppAndBringTheMainWindowForward) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  ASSERT_EQ(call("setShortcut", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", kF9}})),
            MethodResult::success(okMap(true)));

  // Pressed in the own window.
  ASSERT_TRUE(comeToFront(mainWindow()));
  pressChord(kCtrlShift, VK_F9);
  ASSERT_TRUE(waitUntil([&] { return !appCalls.empty(); }));
  EXPECT_EQ(appCalls.back().method, "onShortcut");
  EXPECT_EQ(appCalls.back().arguments, args({{"status", "self"}}));

  // Pressed in a program outside the allowed list.
  ASSERT_EQ(call("setAllowedApps", args({{"everywhere", false}, {"apps", EncodableList{"other.exe"}}})),
            MethodResult::success());
  ASSERT_TRUE(target->bringForward());
  // Cleared before the press, or the wait below would end at once on the "self" report from the
  // first part.
  appCalls.clear();
  pressChord(kCtrlShift, VK_F9);
  ASSERT_TRUE(waitUntil([&] { return !appCalls.empty(); }));
  // The window handle travels as a 64-bit integer; going through intptr_t keeps its full width on
  // both 32-bit and 64-bit builds.
  EXPECT_EQ(appCalls.back().arguments,
            args({{"status", "notAllowed"},
                  {"name", "sorvane_target"},
                  {"executable", "sorvane_target.exe"},
                  {"windowId", static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(target->window))}}));
  EXPECT_TRUE(waitUntil([&] { return ::GetForegroundWindow() == mainWindow(); })) << "the app explains why";
  // A refused press must not start a capture, so no popup was opened and the engine is idle.
  EXPECT_TRUE(popup.opens.empty());
  EXPECT_EQ(integration->step(), EngineStep::idle);
}

TEST_F(DesktopChannel, SetFieldButtonGivesTheTrackerItsLookAndHidesThePopupWhenDisabled) {
  auto* tracker = dynamic_cast<UntrackedFieldButton*>(integration->fieldButton());
  ASSERT_NE(tracker, nullptr);
  struct Case {
    const char* what;
    EncodableValue arguments;
    bool enabled;
    FieldButtonLook look;
    bool hides;
  };
  // The color is 0xAARRGGBB and its top byte is ignored: 0xFF123456 becomes 0x12, 0x34, 0x56. The
  // last two numbers of a look are the icon (pencil 1, wand 2, bubble 3) and the animation (off 0,
  // lively 2). Names that do not match exactly fall back to the default, so "Lively" gives
  // animation 1, and a missing color gives 0x02, 0xB0, 0x26.
  const Case cases[] = {
      {"full style", args({{"enabled", true}, {"color", std::int64_t{0xFF123456}}, {"icon", "wand"},
                           {"animation", "lively"}}),
       true, {0x12, 0x34, 0x56, 2, 2}, false},
      {"pencil and off", args({{"enabled", true}, {"color", 0x00ABCDEF}, {"icon", "pencil"}, {"animation", "off"}}),
       true, {0xAB, 0xCD, 0xEF, 1, 0}, false},
      {"bubble, names are case-sensitive",
       args({{"enabled", true}, {"icon", "bubble"}, {"animation", "Lively"}}), true, {0x02, 0xB0, 0x26, 3, 1}, false},
      {"defaults", args({{"enabled", true}, {"icon", "Pencil"}, {"color", "red"}}), true, {}, false},
      {"disabled", args({{"enabled", false}, {"icon", "sparkle"}, {"animation", "subtle"}}), false, {}, true},
      {"enabled not a boolean", args({{"enabled", 1}}), false, {}, true},
      {"no arguments", EncodableValue(), false, {}, true},
  };
  for (const Case& c : cases) {
    popup.hides.clear();
    // Starts each row from a look that differs from the ones spelled out in the table, so a call
    // that leaves the style untouched cannot pass by accident on the row before.
    tracker->setStyle(FieldButtonLook{1, 1, 1, 3, 2});
    EXPECT_EQ(call("setFieldButton", c.arguments), MethodResult::success()) << c.what;
    EXPECT_EQ(tracker->enabled(), c.enabled) << c.what;
    // The look is compared just when a map was sent; for a call without arguments the test makes
    // no demand on it.
    if (c.arguments.asMap()) {
      EXPECT_EQ(tracker->look(), c.look) << c.what;
    }
    // Compares the whole list, so a second hide, or one with the other flag, fails as well. Calls
    // that leave the button enabled must not hide the popup.
    EXPECT_EQ(popup.hides, c.hides ? std::vector<bool>{true} : std::vector<bool>{}) << c.what;
  }
}

TEST_F(DesktopChannel, SetBackgroundTurnsBackgroundModeOffOnlyForFalse) {
  struct Case {
    EncodableValue arguments;
    bool runInBackground;
  };
  // A false row comes before the true one and before "no", so each has to switch the mode back on
  // rather than find it on already. The string "no" counts as true because it is not the boolean
  // false.
  const Case cases[] = {{args({{"runInBackground", false}}), false},
                        {args({{"runInBackground", true}}), true},
                        {args({{"runInBackground", false}}), false},
                        {args({{"runInBackground", "no"}}), true},
                        {EncodableValue(), true}};
  for (const Case& c : cases) {
    // Without "startWithWindows" the startup entry is left alone.
    EXPECT_EQ(call("setBackground", c.arguments), MethodResult::success(okMap(true)));
    EXPECT_EQ(background->runInBackground(), c.runInBackground);
  }
}

TEST_F(DesktopChannel, NotifyAndSetTitleBarNeedTheirArguments) {
  struct Case {
    const char* method;
    EncodableValue arguments;
    MethodResult reply;
  };
  const MethodResult ok = MethodResult::success(okMap(true));
  const MethodResult notifyBad = MethodResult::error("bad_args", std::string("title and text are required"));
  const MethodResult titleBad = MethodResult::error("bad_args", std::string("background and text are required"));
  // The background 0xFF102030 does not fit a signed 32-bit integer and is sent as 64-bit, while
  // the text color fits in 32 bits; both widths must be accepted in one call.
  const Case cases[] = {
      {"notify", args({{"title", "Update"}, {"text", "Ready"}}), ok},
      {"notify", args({{"title", "Update"}}), notifyBad},
      {"notify", args({{"title", 1}, {"text", "Ready"}}), notifyBad},
      {"notify", EncodableValue(), notifyBad},
      {"setTitleBar", args({{"background", std::int64_t{0xFF102030}}, {"text", 0x00FFFFFF}, {"dark", true}}), ok},
      {"setTitleBar", args({{"background", 1}}), titleBad},
      {"setTitleBar", args({{"background", "black"}, {"text", 1}}), titleBad},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.method, c.arguments), c.reply) << c.method;
  // The property marks the window as colored by the app; it is read from the window because it is
  // set there and not in the reply.
  EXPECT_NE(::GetPropW(mainWindow(), kTitleBarColoredProperty), nullptr) << "the theme no longer overrides it";
}

TEST_F(DesktopChannel, QuitAnswersThenHidesThePopupAndClosesTheWindow) {
  EXPECT_EQ(call("quit"), MethodResult::success(okMap(true)));
  // The hide carries false here, unlike the true that disabling the field button passes.
  EXPECT_EQ(popup.hides, std::vector<bool>{false});
  MSG posted{};
  // The close is found waiting in the queue, so it was posted rather than sent, and the app has
  // its answer before the window goes. PM_NOREMOVE leaves it there.
  EXPECT_TRUE(::PeekMessageW(&posted, mainWindow(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  // An empty result means the handler leaves the message to the default handling, which destroys
  // the window; a value would mean it was dealt with, as when closing merely hides the app.
  EXPECT_FALSE(background->handleWindowMessage(WM_CLOSE, 0, 0).has_value()) << "a quit really closes";
  EXPECT_FALSE(integration->handleWindowMessage(WM_CLOSE, 0, 0).has_value());
}

TEST_F(DesktopChannel, ListRunningAppsNamesTheTargetProgram) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  MethodResult reply = call("listRunningApps");
  ASSERT_TRUE(reply.isSuccess());
  const EncodableList* apps = reply.value().asList();
  ASSERT_NE(apps, nullptr);
  // Searches for the exact entry instead of a position, since what else runs on the desktop is
  // unknown. The name is the executable without its extension.
  EXPECT_NE(std::find(apps->begin(), apps->end(),
                      args({{"name", "sorvane_target"}, {"executable", "sorvane_target.exe"}})),
            apps->end());
}

TEST_F(DesktopChannel, ReplaceSelectionNeedsTextAndAWindowAndUnknownMethodsAreNotImplemented) {
  const MethodResult bad = MethodResult::error("bad_args", std::string("windowId and text are required"));
  // Each refused call lacks one valid argument or both; the text sent as a number shows that the
  // type is checked and not just the presence.
  EXPECT_EQ(call("replaceSelection", args({{"text", "x"}})), bad);
  EXPECT_EQ(call("replaceSelection", args({{"windowId", 5}})), bad);
  EXPECT_EQ(call("replaceSelection", args({{"text", 1}, {"windowId", 5}})), bad);
  EXPECT_EQ(call("replaceSelection", EncodableValue()), bad);
  // Method names are case-sensitive, and "onShortcut" is a call the host makes to the app, so it
  // is not accepted in the other direction.
  for (const char* method : {"setshortcut", "onShortcut", "", "replace"}) {
    EXPECT_TRUE(call(method).isNotImplemented()) << method;
  }
}

// Calls the integration directly, as the popup would, and checks that the app receives the three
// calls in the order they were made.
TEST_F(DesktopChannel, ThePopupsRequestsReachTheApp) {
  integration->openSettings();
  integration->addHistory(args({{"id", "1"}, {"outcome", "accepted"}}));
  integration->openInTolvik("from the card");
  ASSERT_TRUE(waitUntil([&] { return appCalls.size() == 3; }));
  EXPECT_EQ(appCalls[0].method, "openSettings");
  EXPECT_EQ(appCalls[1].method, "addHistory");
  // The entry is wrapped in a map under "entry" and otherwise passed on unchanged.
  EXPECT_EQ(appCalls[1].arguments, args({{"entry", args({{"id", "1"}, {"outcome", "accepted"}})}}));
  // Text from the popup arrives as an ordinary "onShortcut" capture, so the app needs no separate
  // method for it.
  EXPECT_EQ(appCalls[2].method, "onShortcut");
  EXPECT_EQ(appCalls[2].arguments, args({{"status", "captured"}, {"text", "from the card"}}));
  EXPECT_TRUE(::IsWindowVisible(mainWindow()));
}

TEST_F(DesktopChannel, DestructionReleasesTheShortcutAndTheHook) {
  ASSERT_EQ(call("setShortcut", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", kF9}})),
            MethodResult::success(okMap(true)));
  ASSERT_EQ(call("setAllowedApps", args({{"everywhere", true}, {"apps", EncodableList{"x.exe"}}})),
            MethodResult::success());
  // Confirms that the combination is held before the reset; without this the check after it would
  // also pass if nothing had been registered.
  ASSERT_TRUE(combinationTaken(kCtrlShift | MOD_NOREPEAT, kF9));
  integration.reset();
  EXPECT_FALSE(combinationTaken(kCtrlShift | MOD_NOREPEAT, kF9));
  // The icon outlives the integration and goes away when the background object is destroyed just
  // below, so the two can be torn down separately.
  EXPECT_TRUE(trayIconExists(mainWindow(), kTrayIconId)) << "the tray is the window's";
  background.reset();
  EXPECT_FALSE(trayIconExists(mainWindow(), kTrayIconId));
  // The channel has no handler any more.
  EXPECT_TRUE(call("quit").isNotImplemented());
}

}  // namespace
}  // namespace sorvane
