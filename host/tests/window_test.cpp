// The main window's parts in this process, with the real Win32 of Wine:
// windows, the notification area and the registry.

#include <gtest/gtest.h>
#include <windows.h>
// Needs the types windows.h declares.
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/method_channel.h"
#include "base/win32_loop.h"
#include "host/main/process_entry.h"
#include "host/tests/host_test_support.h"
#include "host/window/background_owner.h"
#include "host/window/bring_to_front.h"
#include "host/window/host_window.h"
#include "host/window/tray_icon.h"
#include "host/window/win32_window.h"

namespace sorvane {
namespace {

using namespace host_testing;

// A Win32Window whose parts the tests can watch.
class ProbeWindow : public Win32Window {
 public:
  // With false, onCreate refuses, which stands for a derived window whose own setup fails.
  explicit ProbeWindow(bool succeed = true) : succeed_(succeed) {}
  // Counts the onDestroy calls; the tests ask only for one or more, since they do not fix how
  // often teardown calls it.
  int destroys = 0;

 protected:
  bool onCreate() override { return succeed_; }
  void onDestroy() override { ++destroys; }

 private:
  bool succeed_;
};

// Asks Windows itself whether this module has the class registered, so the answer does not depend
// on any bookkeeping in Win32Window. GetClassInfoExW needs cbSize filled in beforehand.
bool classRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kMainWindowClassName, &info) != FALSE;
}

// Answers and clears at once: PM_REMOVE takes the WM_QUIT off this thread's queue. A quit left
// there would be found by the next call or end a later message loop.
bool quitPosted() {
  MSG msg;
  return ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

// A plain child window to stand for the engine's view.
win::UniqueWindow makeChild() {
  // A WS_CHILD window cannot be created without a parent, so the message-only parent holds it
  // until setChildContent moves it. Its 10 × 10 size is far from any client area used here, so a
  // match later proves that it was resized.
  return win::UniqueWindow(::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE,
                                             nullptr, nullptr, nullptr));
}

TEST(Win32Window, CreatesItsWindowHiddenOfTheProgramsClass) {
  ProbeWindow window;
  ASSERT_TRUE(window.create(L"Probe", {10, 10}, {800, 600}));
  HWND handle = window.handle();
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(::IsWindowVisible(handle));
  wchar_t name[64] = {};
  ::GetClassNameW(handle, name, 64);
  EXPECT_STREQ(name, kMainWindowClassName);
  wchar_t title[64] = {};
  ::GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"Probe");
  // Masking first and comparing with the whole mask demands each bit of WS_OVERLAPPEDWINDOW, while
  // other style bits may be set freely. A plain non-zero test would pass with a single bit.
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(handle, GWL_STYLE)) & WS_OVERLAPPEDWINDOW,
            static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_TRUE(window.show());
  EXPECT_TRUE(::IsWindowVisible(handle));
}

TEST(Win32Window, CreateFailsWhenOnCreateFails) {
  // The window procedure and class are the same as in the other tests; the false from onCreate
  // alone has to make create fail.
  ProbeWindow window(false);
  EXPECT_FALSE(window.create(L"Probe", {10, 10}, {800, 600}));
}

TEST(Win32Window, KeepsTheChildContentFillingTheClientArea) {
  ProbeWindow window;
  ASSERT_TRUE(window.create(L"Probe", {10, 10}, {800, 600}));
  // Declared after the window, so it is destroyed first. The other way round, destroying the
  // parent would destroy the child too and leave this owner with a dead handle.
  win::UniqueWindow child = makeChild();
  window.setChildContent(child.get());
  // GA_PARENT gives the real parent; GetParent could also return an owner window.
  EXPECT_EQ(::GetAncestor(child.get(), GA_PARENT), window.handle());
  // From the first size to the second the width grows (900 to 1000) while the height shrinks (700
  // to 650), so the child has to follow in both directions.
  for (SIZE size : {SIZE{900, 700}, SIZE{1000, 650}}) {
    ::SetWindowPos(window.handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The two rectangles start in different coordinates: clientArea is relative to the window,
    // GetWindowRect to the screen. The mapping below treats the RECT as two points, hence its
    // count of 2, and makes them comparable.
    RECT client = window.clientArea(), content{};
    ::GetWindowRect(child.get(), &content);
    ::MapWindowPoints(nullptr, window.handle(), reinterpret_cast<POINT*>(&content), 2);
    EXPECT_EQ(content.left, client.left);
    EXPECT_EQ(content.top, client.top);
    EXPECT_EQ(content.right, client.right);
    EXPECT_EQ(content.bottom, client.bottom);
  }
}

TEST(Win32Window, DestroyingTheWindowRunsOnDestroyAndPostsQuitOnlyWithQuitOnClose) {
  for (bool quitOnClose : {false, true}) {
    // Drops a quit that an earlier test may have left on this thread; otherwise the false case
    // could find it and fail.
    quitPosted();
    ProbeWindow window;
    ASSERT_TRUE(window.create(L"Probe", {10, 10}, {800, 600}));
    window.setQuitOnClose(quitOnClose);
    // Kept in a local because window.handle() is null once the window is gone.
    HWND handle = window.handle();
    ::DestroyWindow(handle);
    EXPECT_EQ(window.handle(), nullptr);
    EXPECT_GE(window.destroys, 1);
    // Checked in both directions: a quit must be there with the flag on, and none may be there
    // with it off.
    EXPECT_EQ(quitPosted(), quitOnClose) << quitOnClose;
  }
}

TEST(Win32Window, RegistersItsClassWhileAWindowObjectLives) {
  {
    ProbeWindow first;
    ASSERT_TRUE(first.create(L"first", {10, 10}, {800, 600}));
    {
      // The second object comes and goes while the first still lives, so its destructor must not
      // take the shared class away.
      ProbeWindow second;
      ASSERT_TRUE(second.create(L"second", {10, 10}, {800, 600}));
    }
    EXPECT_TRUE(classRegistered()) << "unregistered while a window object lives";
  }
  // Both objects are gone by now. This holds only if no other window object is alive in the
  // process, and because windows are destroyed before their class is unregistered, which Windows
  // requires.
  EXPECT_FALSE(classRegistered());
  ProbeWindow again;
  EXPECT_TRUE(again.create(L"again", {10, 10}, {800, 600})) << "the class comes back with the next window";
}

// The Windows app theme is the user's; whatever it was is put back.
class ThemeTest : public testing::Test {
 protected:
  static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  void SetUp() override {
    // RegGetValueW reads size as the room in bytes and writes back what it used, so it must hold 4
    // before the call.
    DWORD value = 0, size = sizeof value;
    // The type filter makes the call fail for anything but a DWORD. On failure saved_ stays empty,
    // which TearDown takes as "there was no value" and deletes what the test wrote.
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS) {
      saved_ = value;
    }
  }
  void TearDown() override {
    if (saved_) {
      setLightTheme(*saved_);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
    }
  }
  // An empty value deletes the registry entry, which is different from writing 0: 0 means dark, a
  // missing entry means unknown. A failed ASSERT here returns from this helper only, and the
  // calling test goes on.
  static void setLightTheme(std::optional<DWORD> value) {
    if (!value) {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
      return;
    }
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD)),
              ERROR_SUCCESS);
  }

 private:
  std::optional<DWORD> saved_;
};

TEST_F(ThemeTest, FollowsTheAppThemeUntilTheAppColoursTheTitleBar) {
  ProbeWindow window;
  ASSERT_TRUE(window.create(L"Probe", {10, 10}, {800, 600}));
  HWND handle = window.handle();
  struct Case {
    std::optional<DWORD> lightTheme;
    TitleBarTheme expected;
  };
  // Dark comes twice, so that the last step also shows the theme being picked up again after the
  // entry was missing.
  const Case cases[] = {{0, TitleBarTheme::dark},
                        {1, TitleBarTheme::light},
                        {std::nullopt, TitleBarTheme::unknown},
                        {0, TitleBarTheme::dark}};
  for (const Case& c : cases) {
    setLightTheme(c.lightTheme);
    EXPECT_EQ(updateTheme(handle), c.expected);
  }
  ::SetPropW(handle, kTitleBarColoredProperty, reinterpret_cast<HANDLE>(1));
  // With the property set, both registry values must give keptAppColors. One value alone could not
  // show that the registry no longer decides.
  for (std::optional<DWORD> lightTheme : {std::optional<DWORD>(1), std::optional<DWORD>(0)}) {
    setLightTheme(lightTheme);
    EXPECT_EQ(updateTheme(handle), TitleBarTheme::keptAppColors);
  }
  ::RemovePropW(handle, kTitleBarColoredProperty);
}

TEST(BringToFront, ShowsAHiddenWindowAndRestoresAMinimisedOne) {
  ProbeWindow window;
  ASSERT_TRUE(window.create(L"Probe", {10, 10}, {800, 600}));
  // The window was never shown after create, so this call starts from a hidden window.
  bringToFront(window.handle());
  EXPECT_TRUE(::IsWindowVisible(window.handle()));
  ::ShowWindow(window.handle(), SW_MINIMIZE);
  // Without this check the later one for "not minimised" could pass on a window that never was.
  ASSERT_TRUE(::IsIconic(window.handle()));
  bringToFront(window.handle());
  EXPECT_FALSE(::IsIconic(window.handle()));
  EXPECT_TRUE(::IsWindowVisible(window.handle()));
}

// ---------------------------------------------------------------- tray

class TrayTest : public testing::Test {
 protected:
  // The shell knows an icon by its window handle and id, so each test needs a real window first. A
  // fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(owner.create(L"Tray owner", {10, 10}, {800, 600})); }
  ProbeWindow owner;
};

TEST_F(TrayTest, AddsTheIconOnCreationAndRemovesItWhenDestroyed) {
  {
    // The inner scope ends the icon's life while the owner window stays, so its removal is the
    // work of the destructor and not of a vanished window.
    TrayIcon tray(owner.handle());
    EXPECT_TRUE(tray.added());
    EXPECT_TRUE(trayIconExists(owner.handle(), kTrayIconId));
  }
  EXPECT_FALSE(trayIconExists(owner.handle(), kTrayIconId));
}

TEST_F(TrayTest, ComesBackWhenExplorerAnnouncesANewTaskbar) {
  TrayIcon tray(owner.handle());
  // Handle and id are enough to name the icon for NIM_DELETE. The deletion goes around the
  // TrayIcon object, which is not told of it.
  NOTIFYICONDATAW lost{};
  lost.cbSize = sizeof lost;
  lost.hWnd = owner.handle();
  lost.uID = kTrayIconId;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &lost));  // what an Explorer restart does
  ASSERT_FALSE(trayIconExists(owner.handle(), kTrayIconId));

  // RegisterWindowMessageW gives the same number for the same string throughout the session, so
  // this is the number that Explorer's broadcast carries.
  TrayMessageResult result = tray.handleMessage(::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(result.handled);
  // Handled, but without an action: the user asked for nothing.
  EXPECT_FALSE(result.action);
  EXPECT_TRUE(tray.added());
  EXPECT_TRUE(trayIconExists(owner.handle(), kTrayIconId));
}

TEST_F(TrayTest, ShowsABalloonOnlyWhileTheIconIsAdded) {
  TrayIcon tray(owner.handle());
  ASSERT_TRUE(tray.added());
  EXPECT_TRUE(tray.showBalloon(kStillRunningTitle, kStillRunningText));
  // NOTIFYICONDATAW has room for 64 characters of title and 256 of text, each with its terminator,
  // so 100 and 400 are both too long.
  EXPECT_TRUE(tray.showBalloon(std::wstring(100, L't'), std::wstring(400, L'x'))) << "long texts are cut, not refused";

  // A second icon of the same identity cannot be added.
  TrayIcon duplicate(owner.handle());
  // The first icon already holds this window and id, so the shell refuses the second; its object
  // exists but reports added() as false.
  EXPECT_FALSE(duplicate.added());
  EXPECT_FALSE(duplicate.showBalloon(L"title", L"text"));
}

TEST_F(TrayTest, TurnsTheIconsNotificationsIntoActions) {
  TrayIcon tray(owner.handle());
  struct Case {
    UINT event;
    std::optional<TrayAction> action;
  };
  // The first four each mean open. A click also reaches the icon as WM_LBUTTONUP next to
  // NIN_SELECT, and a right click as WM_RBUTTONUP next to WM_CONTEXTMENU, so the bare button
  // messages must give no action of their own.
  const Case cases[] = {{WM_LBUTTONDBLCLK, TrayAction::open}, {NIN_SELECT, TrayAction::open},
                        {NIN_KEYSELECT, TrayAction::open},    {NIN_BALLOONUSERCLICK, TrayAction::open},
                        {WM_MOUSEMOVE, std::nullopt},         {WM_LBUTTONUP, std::nullopt},
                        {NIN_BALLOONSHOW, std::nullopt},      {WM_RBUTTONUP, std::nullopt}};
  for (const Case& c : cases) {
    // Follows the shell's version 4 layout: the low word of lparam is the event, the high word the
    // icon id, and wparam holds the screen position.
    TrayMessageResult result =
        tray.handleMessage(kTrayCallbackMessage, MAKEWPARAM(100, 100), MAKELPARAM(c.event, kTrayIconId));
    // Even events without an action count as handled, so the caller does not pass them on.
    EXPECT_TRUE(result.handled) << c.event;
    EXPECT_EQ(result.action, c.action) << c.event;
  }
  // The same lparam under another message number must not be taken for a notification.
  EXPECT_FALSE(tray.handleMessage(WM_APP + 0x41, 0, MAKELPARAM(NIN_SELECT, kTrayIconId)).handled);
  EXPECT_FALSE(tray.handleMessage(WM_CLOSE, 0, 0).handled);
}

// The menu runs its own loop; keys queued for this thread before it opens
// are what the user presses in it.
TEST_F(TrayTest, TheMenuGivesTheChosenActionAndNoneWhenDismissed) {
  TrayIcon tray(owner.handle());
  struct Case {
    std::vector<WPARAM> keys;
    std::optional<TrayAction> action;
  };
  // With nothing selected, Down goes to the first entry and a second Down to the next, while Up
  // wraps round to the last. So one Down and Return opens, two reach the settings, and Up with
  // Return quits.
  const Case cases[] = {{{VK_ESCAPE}, std::nullopt},
                        {{VK_DOWN, VK_RETURN}, TrayAction::open},
                        {{VK_DOWN, VK_DOWN, VK_RETURN}, TrayAction::settings},
                        {{VK_UP, VK_RETURN}, TrayAction::quit}};
  for (const Case& c : cases) {
    // Queued before handleMessage, which does not return until the menu closes. The key-up's
    // 0xC0000000 sets the two top bits, "was down" and "being released", as a real release has
    // them.
    for (WPARAM key : c.keys) {
      ::PostMessageW(owner.handle(), WM_KEYDOWN, key, 0);
      ::PostMessageW(owner.handle(), WM_KEYUP, key, 0xC0000000);
    }
    TrayMessageResult result =
        tray.handleMessage(kTrayCallbackMessage, MAKEWPARAM(300, 300), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId));
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.action, c.action) << c.keys.size();
    // Clears what the menu left unread, such as the last key-up, so that the next case's menu
    // meets only its own keys.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
}

// ---------------------------------------------------------------- background mode

TEST(CloseDecision, HidesWhileRunningInBackgroundAndTellsTheUserTheFirstTime) {
  // The four flags stand in the order of decideClose's parameters. Each row that closes differs
  // from the first row in one flag only, so it shows that this flag alone is enough.
  struct Case {
    bool runInBackground, quitting, trayExists, balloonShown;
    CloseDecision expected;
  };
  const Case cases[] = {
      {true, false, true, false, {true, true}},     // the first close of the process
      {true, false, true, true, {true, false}},     // later ones
      {false, false, true, false, {false, false}},  // background mode off: the window closes
      {true, true, true, false, {false, false}},    // quitting
      {true, false, false, false, {false, false}},  // no tray icon object
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decideClose(c.runInBackground, c.quitting, c.trayExists, c.balloonShown), c.expected);
  }
}

class BackgroundOwnerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.create(L"Main", {10, 10}, {800, 600}));
    // Made after the window, because its constructor adds the tray icon to that handle. The two
    // actions only count, so the tests can see which was called and how often.
    owner = std::make_unique<BackgroundOwner>(
        window.handle(), BackgroundOwner::Actions{[this] { ++settingsOpened; }, [this] { ++quitsAsked; }});
    window.show();
  }
  // Calls the owner directly instead of through the window procedure, so a test can tell an empty
  // result (left to the window) from a handled 0.
  std::optional<LRESULT> send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return owner->handleWindowMessage(message, wparam, lparam);
  }

  // Declared before owner and so destroyed after it: the icon is removed while its window still
  // exists.
  ProbeWindow window;
  int settingsOpened = 0;
  int quitsAsked = 0;
  std::unique_ptr<BackgroundOwner> owner;
};

TEST_F(BackgroundOwnerTest, CloseHidesTheWindowAndTheFirstOneShowsTheBalloon) {
  ASSERT_TRUE(owner->trayIcon()->added());
  // Comparing the optional with 0 fails for an empty one too, so this checks both that the close
  // was handled and its result.
  EXPECT_EQ(send(WM_CLOSE), 0);
  EXPECT_FALSE(::IsWindowVisible(window.handle()));
  EXPECT_TRUE(owner->balloonShown());
  EXPECT_TRUE(::IsWindow(window.handle()));
  // Shown again, or the second close would have nothing visible to hide.
  window.show();
  EXPECT_EQ(send(WM_CLOSE), 0);
  EXPECT_FALSE(::IsWindowVisible(window.handle()));
}

TEST_F(BackgroundOwnerTest, CloseIsLeftToTheWindowWithoutBackgroundModeOrAfterAQuit) {
  owner->setRunInBackground(false);
  EXPECT_FALSE(send(WM_CLOSE).has_value());
  // Background mode goes back on so that the quit alone is what lets the next close through.
  owner->setRunInBackground(true);
  owner->requestQuit();
  EXPECT_EQ(quitsAsked, 1) << "the popup is told before the window closes";
  // Taking the message off the queue proves that it was posted and keeps it from being dispatched;
  // the close is then sent by hand below.
  MSG posted{};
  ASSERT_TRUE(::PeekMessageW(&posted, window.handle(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "quit posts WM_CLOSE";
  EXPECT_FALSE(send(WM_CLOSE).has_value());
  // Neither close hid the window, so the first-time balloon has not been used up.
  EXPECT_FALSE(owner->balloonShown());
}

TEST_F(BackgroundOwnerTest, TheWakeUpMessageAndTrayOpenBringTheWindowBack) {
  ::ShowWindow(window.handle(), SW_HIDE);
  // A window can be away in two ways: hidden here, minimised below. Both have to end with it back
  // on screen.
  EXPECT_EQ(send(showMainWindowMessage()), 0);
  EXPECT_TRUE(::IsWindowVisible(window.handle()));
  ::ShowWindow(window.handle(), SW_MINIMIZE);
  EXPECT_EQ(send(kTrayCallbackMessage, 0, MAKELPARAM(NIN_SELECT, kTrayIconId)), 0);
  EXPECT_FALSE(::IsIconic(window.handle()));
}

TEST_F(BackgroundOwnerTest, TraySettingsOpensTheSettingsAndTrayQuitAsksToQuit) {
  struct Case {
    std::vector<WPARAM> keys;
    int settings;
    int quits;
  };
  // The counts add up over the cases: the settings stay at 1 in the second row because that row
  // only quits.
  const Case cases[] = {{{VK_DOWN, VK_DOWN, VK_RETURN}, 1, 0}, {{VK_UP, VK_RETURN}, 1, 1}};
  for (const Case& c : cases) {
    for (WPARAM key : c.keys) ::PostMessageW(window.handle(), WM_KEYDOWN, key, 0);
    EXPECT_EQ(send(kTrayCallbackMessage, MAKEWPARAM(200, 200), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId)), 0);
    EXPECT_EQ(settingsOpened, c.settings);
    EXPECT_EQ(quitsAsked, c.quits);
  }
  MSG posted{};
  EXPECT_TRUE(::PeekMessageW(&posted, window.handle(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "quit posts WM_CLOSE";
}

TEST_F(BackgroundOwnerTest, LeavesOtherMessagesToTheWindow) {
  for (UINT message : {static_cast<UINT>(WM_SIZE), static_cast<UINT>(WM_PAINT), static_cast<UINT>(WM_APP + 0x52)}) {
    // An empty result matters here: a 0 would keep the window from ever sizing or painting itself.
    EXPECT_FALSE(send(message).has_value()) << message;
  }
}

TEST_F(BackgroundOwnerTest, RemovesTheTrayIconWhenDestroyed) {
  ASSERT_TRUE(trayIconExists(window.handle(), kTrayIconId));
  // The window stays alive, so only the owner's destructor can have removed the icon.
  owner.reset();
  EXPECT_FALSE(trayIconExists(window.handle(), kTrayIconId));
}

// ---------------------------------------------------------------- host window

struct ModuleSeen {
  // Borrowed from the engine, so it is usable only while the host window's engine lives. Null
  // means that the module has not started yet, which is what the tests wait on.
  BinaryMessenger* messenger = nullptr;
  std::vector<std::string> arguments;
};

// The returned functions keep a reference to seen, which therefore has to be declared before the
// window that holds them. A name other than "main" gives an empty EntryPoint, the sign that there
// is no such module.
EntryPointLookup recordingLookup(ModuleSeen& seen) {
  return [&seen](std::string_view name) -> EntryPoint {
    if (name != "main") return {};
    return [&seen](EngineContext& context) -> std::unique_ptr<RunningModule> {
      seen.messenger = &context.messenger;
      seen.arguments = context.arguments;
      return std::make_unique<RunningModule>();
    };
  };
}

EngineProject mainProject(std::vector<std::string> arguments = {}) {
  EngineProject project;
  project.entryPoint = "main";
  project.entryPointArguments = std::move(arguments);
  return project;
}

TEST(HostWindow, BecomesVisibleOnlyAfterTheEnginesFirstFrame) {
  Win32Loop loop;
  ModuleSeen seen;
  HostWindow window(mainProject({"--updated"}), recordingLookup(seen), false);
  ASSERT_TRUE(window.create(L"Sorvane", {10, 10}, {1200, 780}));
  // Checked before the loop has run at all, right after create.
  EXPECT_FALSE(::IsWindowVisible(window.handle())) << "shown before a frame was drawn";
  ASSERT_TRUE(loop.runUntil([&] { return ::IsWindowVisible(window.handle()) != FALSE; }, 10s));
  // Waited for separately, because the window being visible does not by itself say that the module
  // has filled in seen.
  ASSERT_TRUE(loop.runUntil([&] { return seen.messenger != nullptr; }, 10s));
  EXPECT_EQ(seen.arguments, std::vector<std::string>{"--updated"});

  HWND view = window.viewController()->nativeWindow();
  EXPECT_EQ(::GetAncestor(view, GA_PARENT), window.handle());
  // A client rectangle starts at (0, 0), so comparing right and bottom compares the whole size.
  RECT client = window.clientArea(), content{};
  ::GetClientRect(view, &content);
  EXPECT_EQ(content.right, client.right);
  EXPECT_EQ(content.bottom, client.bottom);
  EXPECT_TRUE(trayIconExists(window.handle(), kTrayIconId));
}

TEST(HostWindow, StaysHiddenWhenStartedInTheBackgroundWhileTheModuleRuns) {
  Win32Loop loop;
  ModuleSeen seen;
  HostWindow window(mainProject(), recordingLookup(seen), true);
  ASSERT_TRUE(window.create(L"Sorvane", {10, 10}, {1200, 780}));
  // Waits for a frame that was really drawn. Checking straight after create would prove little,
  // since a window started in the foreground is still hidden then too.
  bool framed = false;
  window.viewController()->setNextFrameCallback([&] { framed = true; });
  window.viewController()->forceRedraw();
  ASSERT_TRUE(loop.runUntil([&] { return framed && seen.messenger != nullptr; }, 10s));
  EXPECT_FALSE(::IsWindowVisible(window.handle()));
  EXPECT_TRUE(trayIconExists(window.handle(), kTrayIconId));
}

TEST(HostWindow, CannotBeCreatedWithoutTheEntryPoint) {
  Win32Loop loop;
  ModuleSeen seen;
  EngineProject project = mainProject();
  // The lookup knows only "main", so it returns an empty function and create has to report
  // failure.
  project.entryPoint = "elsewhere";
  HostWindow window(project, recordingLookup(seen), false);
  EXPECT_FALSE(window.create(L"Sorvane", {10, 10}, {1200, 780}));
}

TEST(HostWindow, AnswersTheCredentialsAndProtectChannelsOnTheEnginesMessenger) {
  Win32Loop loop;
  ModuleSeen seen;
  HostWindow window(mainProject(), recordingLookup(seen), true);
  ASSERT_TRUE(window.create(L"Sorvane", {10, 10}, {1200, 780}));
  ASSERT_TRUE(loop.runUntil([&] { return seen.messenger != nullptr; }, 10s));

  // Each stays empty until its reply arrives, and the replies need the loop to run; hence the wait
  // for both below.
  std::optional<MethodResult> protectedBytes, credentials;
  MethodChannel("tolvik/protect", *seen.messenger)
      .invokeMethod(
          "protect",
          EncodableValue(EncodableMap{{EncodableValue("data"), EncodableValue(std::vector<std::uint8_t>{1, 2})}}),
          [&](MethodResult r) { protectedBytes = r; });
  MethodChannel("tolvik/credentials", *seen.messenger)
      .invokeMethod("list", EncodableValue(EncodableMap{{EncodableValue("slot"), EncodableValue("Session")}}),
                    [&](MethodResult r) { credentials = r; });
  ASSERT_TRUE(loop.runUntil([&] { return protectedBytes && credentials; }, 10s));
  EXPECT_TRUE(protectedBytes->isSuccess());
  // An error from the channel's own check of the slot name is proof enough that it is connected,
  // and needs no stored credential.
  EXPECT_EQ(credentials->errorCode(), "invalid_slot");
}

TEST(HostWindow, ClosingHidesItToTheTrayAndQuittingEndsTheLoop) {
  Win32Loop loop;
  ModuleSeen seen;
  HostWindow window(mainProject(), recordingLookup(seen), false);
  ASSERT_TRUE(window.create(L"Sorvane", {10, 10}, {1200, 780}));
  // Makes the window's destruction post the WM_QUIT that ends loop.run() below; without it the run
  // would not return.
  window.setQuitOnClose(true);
  ASSERT_TRUE(loop.runUntil([&] { return ::IsWindowVisible(window.handle()) != FALSE; }, 10s));
  HWND handle = window.handle();

  ::SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close button and Alt+F4
  EXPECT_FALSE(::IsWindowVisible(handle));
  EXPECT_TRUE(::IsWindow(handle));
  // Brings the window back so that the second close, sent as a plain WM_CLOSE, again has something
  // to hide.
  bringToFront(handle);
  ::SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindowVisible(handle));
  EXPECT_TRUE(window.backgroundOwner()->balloonShown());

  // Only posts WM_CLOSE, so the window is still there until the loop dispatches it. This time the
  // close is not turned into hiding: the window is destroyed, its quit is posted, and run returns
  // the exit code 0.
  window.backgroundOwner()->requestQuit();
  EXPECT_EQ(loop.run(), 0);
  EXPECT_FALSE(::IsWindow(handle));
  EXPECT_FALSE(trayIconExists(handle, kTrayIconId));
}

}  // namespace
}  // namespace sorvane
