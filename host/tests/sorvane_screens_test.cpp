// sorvane.exe with its real screens (Qt Quick) under Wine, looked at from
// outside the process: what the main window shows, the tray that stays when
// it closes, and quitting, which ends the popup host process too. Each
// screen it grabs is also left as a PNG in SORVANE_SCREENSHOT_DIR (ctest
// sets build/windows/screenshots) for a person to look at.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/task.h"
#include "base/testing/temp_dir.h"
#include "base/utf.h"
#include "base/win32_loop.h"
#include "host/desktop/app_identity.h"
#include "host/popup/popup_window.h"
#include "host/tests/clipboard_test_support.h"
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

// A copy of the installation without its platform plugin: Qt cannot start,
// and instead of a window that never comes the user gets one message box
// saying so (Qt's own); the process then ends with 1.
TEST_F(SorvaneScreens, WithoutItsPlatformPluginTellsTheUserAndExitsWithOne) {
  namespace fs = std::filesystem;
  testing_support::TempDir install;
  const fs::path from = fs::path(besideTestProgram(L"sorvane.exe")).parent_path();
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path name = entry.path().filename();
    if (entry.is_regular_file() && (name.extension() == ".dll" || name == "sorvane.exe" || name == "qt.conf")) {
      fs::copy_file(entry.path(), install.path() / name);
    }
  }
  std::optional<ChildProcess> sorvane =
      ChildProcess::start((install.path() / "sorvane.exe").wstring(), L"");
  ASSERT_TRUE(sorvane);
  HWND box = waitForWindowOf(sorvane->id(), L"#32770", 30s);
  ASSERT_NE(box, nullptr) << "no message box";
  auto textOf = [](HWND window) {
    std::wstring text;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM out) {
          wchar_t buffer[1024] = {};
          ::GetWindowTextW(child, buffer, 1024);
          reinterpret_cast<std::wstring*>(out)->append(buffer);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
  };
  std::wstring text;
  // The box fills in its text after it exists.
  EXPECT_TRUE(waitFor([&] { return (text = textOf(box)).find(L"no Qt platform plugin") != std::wstring::npos; }, 10s))
      << narrow(text);
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(sorvane->waitForExit(), 1u);
  EXPECT_TRUE(topLevelWindowsOf(sorvane->id(), kMainWindowClassName).empty());
}

// ---- the onboarding with a real sign-in ------------------------------------

// The onboarding's primary button ("Get started", "Sign in", "Continue",
// "Open Sorvane") is the one filled area of a dark colour in the bar at the
// bottom of the step: the dark colour most pixels there have (text in the
// same colour covers far fewer), and the centre of its pixels.
std::optional<POINT> primaryButtonOf(const Capture& screen) {
  const int top = screen.height - 90;
  if (top < 0) return std::nullopt;
  std::map<std::uint32_t, int> dark;
  for (int y = top; y < screen.height; ++y) {
    for (int x = screen.width / 3; x < screen.width; ++x) {
      std::uint32_t c = screen.at(x, y);
      int sum = static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
      if (sum < 3 * 110) ++dark[c];
    }
  }
  if (dark.empty()) return std::nullopt;
  auto fill = std::max_element(dark.begin(), dark.end(), [](auto& a, auto& b) { return a.second < b.second; });
  // A button is a filled area, not a few dark pixels of text.
  if (fill->second < 1000) return std::nullopt;
  long long sumX = 0, sumY = 0;
  for (int y = top; y < screen.height; ++y) {
    for (int x = screen.width / 3; x < screen.width; ++x) {
      if (screen.at(x, y) != fill->first) continue;
      sumX += x;
      sumY += y;
    }
  }
  return POINT{static_cast<LONG>(sumX / fill->second), static_cast<LONG>(sumY / fill->second)};
}

void clickAt(HWND window, POINT client) {
  ::ClientToScreen(window, &client);
  ::SetCursorPos(client.x, client.y);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, input, sizeof(INPUT));
}

// Makes the catcher the handler of http addresses in the Wine prefix (Wine
// reads the handler from the machine's classes only), and puts back the
// handler that was there before.
class BrowserStandIn {
 public:
  explicit BrowserStandIn(const std::filesystem::path& log)
      : logVariable_(L"SORVANE_TEST_BROWSER_LOG", log.wstring()), log_(log) {
    wchar_t previous[1024] = {};
    DWORD size = sizeof previous;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, nullptr, RRF_RT_REG_SZ, nullptr, previous, &size) == ERROR_SUCCESS) {
      previous_ = previous;
    }
    std::wstring command = L"\"" + besideTestProgram(L"browser_catcher.exe") + L"\" \"%1\"";
    set_ = write(command);
  }
  ~BrowserStandIn() {
    if (!set_) return;
    if (previous_) {
      write(*previous_);
    } else {
      ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, nullptr);
    }
  }
  bool ready() const { return set_; }
  // The addresses opened so far.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

 private:
  static constexpr wchar_t kKey[] = L"Software\\Classes\\http\\shell\\open\\command";
  static bool write(const std::wstring& command) {
    return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, nullptr, REG_SZ, command.c_str(),
                             static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ScopedEnvironmentVariable logVariable_;
  std::filesystem::path log_;
  std::optional<std::wstring> previous_;
  bool set_ = false;
};

struct Page {
  int status = 0;
  std::optional<std::string> location;
};

Task<Page> fetchPage(HttpClient& client, std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.followRedirects = false;
  std::shared_ptr<HttpTransfer> transfer = client.open(std::move(request));
  Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
  HttpResponseHead head = co_await heading;
  Task<std::string> reading = transfer->readBody(Millis(15'000));
  (void)co_await reading;
  Page page{head.status, std::nullopt};
  for (const auto& [name, value] : head.headers) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "location") page.location = value;
  }
  co_return page;
}

class SorvaneScreensWithService : public SorvaneScreens {
 protected:
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    if (!origin || !*origin) {
      GTEST_SKIP() << "needs the service on the compiled-in origin: ctest -R SorvaneScreensWithService";
    }
    forgetSessions();
  }
  void TearDown() override { forgetSessions(); }

  Page visit(const std::string& url) {
    Task<Page> fetching = fetchPage(*client_, url);
    if (!loop_.runUntil([&] { return fetching.done(); }, Millis(20'000))) return {};
    return fetching.await_resume();
  }

  // Clicks the primary button of the step on screen, once the step has
  // settled, and waits until the screen changes.
  void pressPrimary(HWND window, const char* step) {
    Capture before = settledCapture(window);
    keep(before, std::string("windows-onboarding-") + step);
    std::optional<POINT> button = primaryButtonOf(before);
    ASSERT_TRUE(button) << "no primary button on the step " << step;
    ::SetForegroundWindow(window);
    clickAt(window, *button);
    ASSERT_TRUE(waitFor([&] { return captureClientArea(window).pixels != before.pixels; }, 20s))
        << "clicking on " << step << " changed nothing";
  }

  Win32Loop loop_;
  std::unique_ptr<HttpClient> client_ = HttpClient::create(loop_, {Millis(15'000), "sorvane-screens-test"});
};

// The whole first start with the mouse, nothing written beforehand: Get
// started, Sign in (the browser is played through the service's connect
// page and the loopback callback), Continue, Open Sorvane; afterwards the
// sign-in is stored, the setup is complete and the shortcut is registered.
// Then the shortcut over a selection in another program opens the card,
// which runs the first tool; Ctrl+Enter puts the suggestion in place of the
// selection and the user's clipboard comes back.
TEST_F(SorvaneScreensWithService, TheOnboardingCompletesWithARealSignInAndTheShortcutThenReplacesASelection) {
  BrowserStandIn browser(appData.path() / "browser.log");
  ASSERT_TRUE(browser.ready());
  ChildProcess sorvane = start(L"");
  HWND window = shownMainWindowOf(sorvane);
  ASSERT_NE(window, nullptr);

  ASSERT_NO_FATAL_FAILURE(pressPrimary(window, "welcome"));
  ASSERT_NO_FATAL_FAILURE(pressPrimary(window, "sign-in"));
  ASSERT_TRUE(waitFor([&] { return !browser.opened().empty(); }, 20s)) << "the browser was never asked";
  const std::string connect = browser.opened().front();
  EXPECT_NE(connect.find("/app/connect"), std::string::npos) << connect;
  Page page = visit(connect);
  ASSERT_EQ(page.status / 100, 3) << connect;
  ASSERT_TRUE(page.location);
  EXPECT_TRUE(page.location->starts_with("http://127.0.0.1:")) << *page.location;
  EXPECT_EQ(visit(*page.location).status, 200) << "the loopback callback";
  ASSERT_TRUE(waitFor([] { return sessionStored(); }, 20s)) << "the new sign-in was not stored";

  // The flow moves on to the scope by itself.
  ASSERT_NO_FATAL_FAILURE(pressPrimary(window, "scope"));
  ASSERT_NO_FATAL_FAILURE(pressPrimary(window, "done"));
  std::filesystem::path settings = folder() / "settings.json";
  ASSERT_TRUE(waitFor([&] { return readAll(settings).find("\"setupComplete\": true") != std::string::npos; }))
      << readAll(settings);
  EXPECT_TRUE(waitFor([] {
    if (!::RegisterHotKey(nullptr, 0x5A5C, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_SPACE)) return true;
    ::UnregisterHotKey(nullptr, 0x5A5C);
    return false;
  })) << "the shortcut was never registered";
  keep(settledCapture(window), "windows-home-signed-in");

  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  const std::wstring before = L"Dear team, ";
  const std::wstring after = L" Best, Ada";
  const std::wstring original = before + L"this are a test of the whole path" + after;
  target->setText(original);
  target->select(static_cast<int>(before.size()), static_cast<int>(before.size()) + 33);
  const desktop_testing::ClipboardBytes clipboard{{CF_UNICODETEXT, desktop_testing::textBytes(L"the user's clip")}};
  ASSERT_TRUE(desktop_testing::putOnClipboard(target->window, clipboard));
  ASSERT_TRUE(target->bringForward());
  pressKeys({VK_CONTROL, VK_SHIFT}, VK_SPACE);
  HWND card = nullptr;
  ASSERT_TRUE(waitFor([&] { return (card = ::FindWindowW(kPopupWindowClass, nullptr)) && isVisible(card); }, 60s))
      << "the card never showed";
  // The real card, not the headless stand-in: drawn, with the suggestion
  // once it stops changing.
  Capture shownCard = settledCapture(card);
  EXPECT_TRUE(looksLikeAScreen(shownCard)) << "the card drew nothing a user can read";
  keep(shownCard, "windows-card-suggestion");
  // Ctrl+Enter does nothing until the suggestion is there, so it is pressed
  // again while the card is still in front.
  ASSERT_TRUE(waitFor(
      [&] {
        if (target->text() != original) return true;
        if (::GetForegroundWindow() == card) pressKeys({VK_CONTROL}, VK_RETURN);
        return false;
      },
      30s))
      << "Accept never replaced the text";
  std::wstring replaced = target->text();
  EXPECT_TRUE(replaced.starts_with(before + L"[Offline demo] ")) << narrow(replaced);
  EXPECT_TRUE(replaced.ends_with(after)) << narrow(replaced);
  EXPECT_TRUE(waitFor([&] { return desktop_testing::readClipboard(target->window, {CF_UNICODETEXT}) == clipboard; }))
      << "the user's clipboard was not put back";
  EXPECT_TRUE(sorvane.isRunning());
}

}  // namespace
}  // namespace sorvane
