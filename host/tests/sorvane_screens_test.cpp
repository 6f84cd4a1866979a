// sorvane.exe with its real screens (Qt Quick) under Wine, looked at from
// outside the process: what the main window shows, the tray that stays when
// it closes, and quitting, which ends the popup host process too. Each
// screen it grabs is also left as a PNG in SORVANE_SCREENSHOT_DIR (ctest
// sets build/windows/screenshots) for a person to look at.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "base/testing/temp_dir.h"
#include "host/desktop/app_identity.h"
#include "host/popup/popup_window.h"
#include "host/tests/host_test_support.h"
#include "host/tests/window_capture.h"
#include "host/window/tray_icon.h"
#include "host/window/win32_window.h"

namespace sorvane {
namespace {

using namespace host_testing;

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool isVisible(HWND window) { return ::IsWindowVisible(window) != FALSE; }

// A frame with the screens drawn: content on many rows and the colours of
// text, artwork and surfaces. A blank frame, the window's background or a
// single line of text (what the headless engine draws) has neither.
bool looksLikeAScreen(const Capture& capture) {
  return !capture.empty() && capture.rowsWithContent() > capture.height / 3 && capture.distinctColours() >= 64;
}

// The screen stays the same for a while: drawn, and done animating in.
Capture settledCapture(HWND window) {
  Capture last;
  waitFor(
      [&] {
        Capture now = captureClientArea(window);
        bool settled = looksLikeAScreen(now) && now.pixels == last.pixels;
        last = std::move(now);
        if (!settled) ::Sleep(250);
        return settled;
      },
      30s);
  return last;
}

class SorvaneScreens : public testing::Test {
 protected:
  ChildProcess start(const std::wstring& arguments) {
    std::optional<ChildProcess> child = ChildProcess::start(besideTestProgram(L"sorvane.exe"), arguments);
    EXPECT_TRUE(child) << "cannot start sorvane.exe";
    if (!child) std::abort();
    return std::move(*child);
  }

  HWND shownMainWindowOf(const ChildProcess& process) {
    HWND window = waitForWindowOf(process.id(), kMainWindowClassName);
    EXPECT_NE(window, nullptr) << "no main window";
    if (window) {
      EXPECT_TRUE(waitFor([&] { return isVisible(window); }, 30s)) << "the window was never shown";
      // Away from the screen's top-left corner, where Wine shows the tray
      // icons when no tray exists, so that a grab of the screen holds only
      // this window.
      ::SetWindowPos(window, HWND_TOP, 160, 120, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return window;
  }

  void writeSettings(const std::string& json) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "settings.json", std::ios::binary) << json;
  }

  std::filesystem::path folder() const { return appData.path() / "Sorvane"; }

  // Leaves the capture for a person to look at; the test goes on without.
  static void keep(const Capture& capture, const std::string& name) {
    const char* dir = std::getenv("SORVANE_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(savePng(capture, std::filesystem::path(dir) / (name + ".png"))) << name;
  }

  testing_support::TempDir appData;
  ScopedEnvironmentVariable appDataVariable{L"APPDATA", appData.path().wstring()};
  ScopedEnvironmentVariable localAppDataVariable{L"LOCALAPPDATA", appData.path().wstring()};
};

// The onboarding's first step is laid out with the side panel on the left
// (a wide window): its colour runs down the whole height up to one edge,
// and the step's own surface is another colour.
TEST_F(SorvaneScreens, AFirstStartShowsTheOnboardingsFirstStep) {
  ChildProcess sorvane = start(L"");
  HWND window = shownMainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);
  Capture screen = settledCapture(window);
  keep(screen, "windows-onboarding-welcome");
  ASSERT_TRUE(looksLikeAScreen(screen)) << "rows with content " << screen.rowsWithContent() << " of "
                                        << screen.height << ", colours " << screen.distinctColours();
  const double scale = monitorScale(RECT{0, 0, 1, 1});
  const int panelEdge = static_cast<int>(360 * scale);
  int panelRows = 0;
  for (int y = 0; y < screen.height; ++y) {
    if (screen.at(panelEdge - 4, y) != screen.at(panelEdge + 4, y)) ++panelRows;
  }
  EXPECT_GT(panelRows, screen.height * 9 / 10) << "no side panel: not the onboarding";
  // Nothing was completed, so the settings say so.
  std::filesystem::path settings = folder() / "settings.json";
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(settings); }));
  EXPECT_EQ(readAll(settings).find("\"setupComplete\": true"), std::string::npos);
}

struct ShellCase {
  const char* name;
  const char* theme;
};

void PrintTo(const ShellCase& shell, std::ostream* out) { *out << shell.name; }

class SorvaneShell : public SorvaneScreens, public testing::WithParamInterface<ShellCase> {};

// After the onboarding, the shell with the Home screen, light and dark.
TEST_P(SorvaneShell, ShowsTheHomeScreenOnceSetUp) {
  writeSettings(std::string(R"({"version": 1, "setupComplete": true, "themeMode": ")") + GetParam().theme + R"("})");
  ChildProcess sorvane = start(L"");
  HWND window = shownMainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);
  Capture screen = settledCapture(window);
  keep(screen, std::string("windows-home-") + GetParam().name);
  EXPECT_TRUE(looksLikeAScreen(screen));
  // Dark surfaces are dark: the most common colour's brightness.
  std::uint32_t corner = screen.at(screen.width - 2, screen.height - 2);
  int brightness = static_cast<int>(((corner >> 16) & 0xFF) + ((corner >> 8) & 0xFF) + (corner & 0xFF));
  if (std::string(GetParam().theme) == "dark") {
    EXPECT_LT(brightness, 3 * 96) << std::hex << corner;
  } else {
    EXPECT_GT(brightness, 3 * 160) << std::hex << corner;
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, SorvaneShell,
                         testing::Values(ShellCase{"light", "light"}, ShellCase{"dark", "dark"}),
                         [](const testing::TestParamInfo<ShellCase>& shell) { return std::string(shell.param.name); });

// Closing keeps the program in the tray; the tray's Quit ends the main
// process and, with it, the popup host process the shortcut started.
TEST_F(SorvaneScreens, ClosingKeepsTheTrayAndQuitEndsBothProcesses) {
  writeSettings(R"({"version": 1, "setupComplete": true, "shortcutEnabled": true, "shortcutPreset": "ctrlShiftSpace"})");
  ChildProcess sorvane = start(L"");
  HWND window = shownMainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitFor([] {
    if (!::RegisterHotKey(nullptr, 0x5A5B, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_SPACE)) return true;
    ::UnregisterHotKey(nullptr, 0x5A5B);
    return false;
  })) << "the shortcut was never registered";

  // The shortcut starts the popup host process, whatever is in front.
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"a few words");
  target->select(0, 11);
  ASSERT_TRUE(target->bringForward());
  pressKeys({VK_CONTROL, VK_SHIFT}, VK_SPACE);
  HWND card = nullptr;
  ASSERT_TRUE(waitFor([&] { return (card = ::FindWindowW(kPopupWindowClass, nullptr)) != nullptr; }, 30s))
      << "no popup host process";
  DWORD popupId = 0;
  ::GetWindowThreadProcessId(card, &popupId);
  ASSERT_NE(popupId, sorvane.id());
  win::UniqueKernelHandle popup(::OpenProcess(SYNCHRONIZE, FALSE, popupId));
  ASSERT_TRUE(popup);

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitFor([&] { return !isVisible(window); }));
  EXPECT_TRUE(sorvane.isRunning());
  EXPECT_TRUE(trayIconExists(window, kTrayIconId));

  ::PostMessageW(window, kTrayCallbackMessage, MAKEWPARAM(400, 400), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId));
  ASSERT_TRUE(waitFor([&] {
    for (HWND menu : topLevelWindowsOf(sorvane.id(), L"#32768")) {
      if (isVisible(menu)) return true;
    }
    return false;
  })) << "the tray menu did not open";
  ::PostMessageW(window, WM_KEYDOWN, VK_UP, 0);  // the last item, "Quit Sorvane"
  ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(sorvane.waitForExit(), 0u);
  EXPECT_TRUE(waitFor([&] { return ::WaitForSingleObject(popup.get(), 0) == WAIT_OBJECT_0; }))
      << "the popup host process outlived the main process";
}

}  // namespace
}  // namespace sorvane
