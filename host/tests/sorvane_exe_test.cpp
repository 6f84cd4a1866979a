// sorvane.exe as a whole, started as child processes under Wine: the single
// instance, background starts, the tray and closing to the tray, and the app
// core running in the headless engine against a temporary APPDATA.

#include <gtest/gtest.h>
#include <windows.h>
// Needs the types windows.h declares.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "host/desktop/app_identity.h"
#include "host/main/process_entry.h"
#include "host/tests/host_test_support.h"
#include "host/window/tray_icon.h"
#include "host/window/win32_window.h"

namespace sorvane {
namespace {

using namespace host_testing;

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

HWND visibleMenuOf(DWORD processId) {
  for (HWND window : topLevelWindowsOf(processId, L"#32768")) {
    if (::IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// Each test has its own APPDATA, so that the program's files land in a
// folder the test owns.
class SorvaneExe : public testing::Test {
 protected:
  ChildProcess start(const std::wstring& arguments) {
    std::optional<ChildProcess> child = ChildProcess::start(besideTestProgram(L"sorvane.exe"), arguments);
    EXPECT_TRUE(child) << "cannot start sorvane.exe";
    if (!child) std::abort();
    return std::move(*child);
  }

  // The main window of a main process, once its tray icon is there: by then
  // the window has been created, the engine started and its first frame
  // asked for.
  HWND mainWindowOf(const ChildProcess& process) {
    HWND window = waitForWindowOf(process.id(), kMainWindowClassName);
    EXPECT_NE(window, nullptr) << "no main window";
    if (window) {
      EXPECT_TRUE(waitFor([&] { return trayIconExists(window, kTrayIconId); })) << "no tray icon";
    }
    return window;
  }

  // Opens the tray menu and dismisses it with Escape. Posted messages are
  // handled in order, so once the menu has been seen, everything posted to
  // the window before it has been handled. Dismissing does nothing else.
  void roundTripThroughTheMenu(const ChildProcess& process, HWND window) {
    ASSERT_TRUE(
        ::PostMessageW(window, kTrayCallbackMessage, MAKEWPARAM(400, 400), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId)));
    ASSERT_TRUE(waitFor([&] { return visibleMenuOf(process.id()) != nullptr; })) << "the tray menu did not open";
    ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(waitFor([&] { return visibleMenuOf(process.id()) == nullptr; })) << "Escape did not close the menu";
    EXPECT_TRUE(process.isRunning());
  }

  static bool isVisible(HWND window) { return ::IsWindowVisible(window) != FALSE; }

  testing_support::TempDir appData;
  ScopedEnvironmentVariable appDataVariable{L"APPDATA", appData.path().wstring()};
  ScopedEnvironmentVariable localAppDataVariable{L"LOCALAPPDATA", appData.path().wstring()};
};

TEST_F(SorvaneExe, StartsInTheBackgroundHiddenWithItsTrayIconAndTheAppCoreStoresItsSettings) {
  ChildProcess sorvane = start(L"--background");
  HWND window = mainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);
  std::filesystem::path settings = appData.path() / "Sorvane" / "settings.json";
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(settings); })) << "the app core did not start";
  EXPECT_NE(readAll(settings).find("\"deviceId\""), std::string::npos);
  roundTripThroughTheMenu(sorvane, window);
  EXPECT_FALSE(isVisible(window));
  wchar_t title[32] = {};
  ::GetWindowTextW(window, title, 32);
  EXPECT_STREQ(title, L"Sorvane");
}

TEST_F(SorvaneExe, AnOrdinaryStartShowsTheWindowOnceItsFirstFrameIsDrawn) {
  ChildProcess sorvane = start(L"");
  HWND window = mainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(waitFor([&] { return isVisible(window); }));
}

TEST_F(SorvaneExe, ASecondStartWakesTheFirstAndExitsWithZero) {
  ChildProcess first = start(L"--background");
  HWND window = mainWindowOf(first);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(isVisible(window));

  ChildProcess second = start(L"");
  EXPECT_EQ(second.waitForExit(), 0u);
  EXPECT_TRUE(waitFor([&] { return isVisible(window); })) << "the first instance did not come forward";
  EXPECT_TRUE(first.isRunning());
  EXPECT_EQ(topLevelWindowsOf(second.id(), kMainWindowClassName).size(), 0u);
}

TEST_F(SorvaneExe, ASecondStartRestoresAMinimisedWindow) {
  ChildProcess first = start(L"");
  HWND window = mainWindowOf(first);
  ASSERT_TRUE(waitFor([&] { return isVisible(window); }));
  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(waitFor([&] { return ::IsIconic(window) != FALSE; }));
  ChildProcess second = start(L"");
  EXPECT_EQ(second.waitForExit(), 0u);
  EXPECT_TRUE(waitFor([&] { return !::IsIconic(window) && isVisible(window); }));
}

TEST_F(SorvaneExe, ASecondBackgroundStartExitsWithZeroAndChangesNothing) {
  ChildProcess first = start(L"--background");
  HWND window = mainWindowOf(first);
  ASSERT_NE(window, nullptr);
  for (const wchar_t* arguments : {L"--background", L"\"quoted--backgroundtoo\""}) {
    ChildProcess second = start(arguments);
    EXPECT_EQ(second.waitForExit(), 0u);
  }
  roundTripThroughTheMenu(first, window);
  EXPECT_FALSE(isVisible(window)) << "a background start woke the running instance";
  EXPECT_TRUE(first.isRunning());
}

TEST_F(SorvaneExe, APopupHostSwitchWithZeroOrNoDigitsStartsTheMainProcess) {
  for (const wchar_t* arguments : {L"--popup-host=0 --background", L"--popup-host=abc --background",
                                   L"--popup-host= --background", L"\"x--backgroundy\""}) {
    ChildProcess sorvane = start(arguments);
    HWND window = mainWindowOf(sorvane);
    ASSERT_NE(window, nullptr) << arguments;
    roundTripThroughTheMenu(sorvane, window);
    EXPECT_FALSE(isVisible(window)) << "started as if in the background: " << arguments;
  }
}

TEST_F(SorvaneExe, APopupHostSwitchWithANumberNeverBecomesTheMainProcess) {
  ChildProcess popup = start(L"--popup-host=123456");
  EXPECT_EQ(popup.waitForExit(), 1u) << "no link window has that handle";
  EXPECT_EQ(topLevelWindowsOf(popup.id(), kMainWindowClassName).size(), 0u);
  // The single-instance mutex was not taken: a main process starts normally.
  ChildProcess sorvane = start(L"--background");
  EXPECT_NE(mainWindowOf(sorvane), nullptr);
}

TEST_F(SorvaneExe, ClosingHidesTheWindowWhileTheProcessKeepsRunning) {
  ChildProcess sorvane = start(L"");
  HWND window = mainWindowOf(sorvane);
  ASSERT_TRUE(waitFor([&] { return isVisible(window); }));
  struct Close {
    UINT message;
    WPARAM wparam;
  };
  for (Close close : {Close{WM_CLOSE, 0}, Close{WM_SYSCOMMAND, SC_CLOSE}, Close{WM_CLOSE, 0}}) {
    ASSERT_TRUE(::PostMessageW(window, close.message, close.wparam, 0));
    EXPECT_TRUE(waitFor([&] { return !isVisible(window); })) << close.message;
    roundTripThroughTheMenu(sorvane, window);
    EXPECT_TRUE(::IsWindow(window));
    // Opening from the tray brings it back.
    ::PostMessageW(window, kTrayCallbackMessage, 0, MAKELPARAM(NIN_SELECT, kTrayIconId));
    ASSERT_TRUE(waitFor([&] { return isVisible(window); }));
  }
}

TEST_F(SorvaneExe, TheTraysOpenActionsBringTheHiddenWindowForward) {
  ChildProcess sorvane = start(L"--background");
  HWND window = mainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);
  for (UINT event : {UINT{WM_LBUTTONDBLCLK}, UINT{NIN_SELECT}, UINT{NIN_KEYSELECT}, UINT{NIN_BALLOONUSERCLICK}}) {
    ::PostMessageW(window, kTrayCallbackMessage, 0, MAKELPARAM(event, kTrayIconId));
    EXPECT_TRUE(waitFor([&] { return isVisible(window); })) << event;
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !isVisible(window); }));
  }
}

TEST_F(SorvaneExe, TrayQuitEndsTheProcessWithZeroAndRemovesTheIcon) {
  ChildProcess sorvane = start(L"");
  HWND window = mainWindowOf(sorvane);
  ASSERT_TRUE(waitFor([&] { return isVisible(window); }));
  ASSERT_TRUE(
      ::PostMessageW(window, kTrayCallbackMessage, MAKEWPARAM(400, 400), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId)));
  ASSERT_TRUE(waitFor([&] { return visibleMenuOf(sorvane.id()) != nullptr; }));
  ::PostMessageW(window, WM_KEYDOWN, VK_UP, 0);  // the last item, "Quit Sorvane"
  ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(sorvane.waitForExit(), 0u);
  EXPECT_FALSE(trayIconExists(window, kTrayIconId));
}

TEST_F(SorvaneExe, TheIconComesBackWhenExplorerAnnouncesANewTaskbar) {
  ChildProcess sorvane = start(L"--background");
  HWND window = mainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);
  NOTIFYICONDATAW lost{};
  lost.cbSize = sizeof lost;
  lost.hWnd = window;
  lost.uID = kTrayIconId;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &lost));
  ASSERT_FALSE(trayIconExists(window, kTrayIconId));
  ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(waitFor([&] { return trayIconExists(window, kTrayIconId); }));
}

struct ModuleTraits {
  using Type = HMODULE;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::FreeLibrary(h); }
};

TEST(SorvaneExeResources, CarryTheIconTheManifestAndTheVersion) {
  std::wstring program = besideTestProgram(L"sorvane.exe");
  UniqueHandle<ModuleTraits> image(
      ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(image);
  for (int size : {16, 32, 48, 256}) {
    win::UniqueIcon icon(
        static_cast<HICON>(::LoadImageW(image.get(), MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0)));
    EXPECT_TRUE(icon) << size;
  }

  HRSRC found = ::FindResourceW(image.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(image.get(), found)));
  ASSERT_NE(bytes, nullptr);
  std::string manifest(bytes, ::SizeofResource(image.get(), found));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);

  AppIdentity identity = appIdentity(program);
  EXPECT_EQ(identity.executable, L"sorvane.exe");
  EXPECT_EQ(identity.name, L"Sorvane");
}

}  // namespace
}  // namespace sorvane
