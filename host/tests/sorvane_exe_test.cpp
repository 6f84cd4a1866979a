// sorvane.exe as a whole, started as child processes under Wine: the single
// instance, background starts, the tray and closing to the tray, and the app
// core running in the program's engine (Qt Quick, or headless in a build
// without Qt) against a temporary APPDATA, with the stand-in service on its
// compiled-in origin for the sign-in.

#include <gtest/gtest.h>
#include <windows.h>
// Need the types windows.h declares.
#include <shellapi.h>
#include <dpapi.h>
#include <wincred.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/history_store.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/task.h"
#include "base/utf.h"
#include "base/testing/temp_dir.h"
#include "base/win32_loop.h"
#include "host/desktop/app_identity.h"
#include "host/channels/protect_channel.h"
#include "host/main/process_entry.h"
#include "host/popup/popup_window.h"
#include "host/tests/clipboard_test_support.h"
#include "host/tests/desktop_test_support.h"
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

// sorvane.exe against the stand-in service at the origin compiled into it.
// ctest's SorvaneExeWithService starts the service on that origin's port
// around this binary (host/tests/with_service_at_port.sh) and names it in
// SORVANE_TEST_SERVICE; run without it, as test discovery does, the suite
// has nothing to talk to and is skipped.
class SorvaneExeWithService : public SorvaneExe {
 protected:
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    if (!origin || !*origin)
      GTEST_SKIP() << "needs the service on the compiled-in origin: ctest -R SorvaneExeWithService";
    origin_ = origin;
    forgetSessions();
    ASSERT_EQ(control("POST", "test/reset").status, 204) << "the service at " << origin_ << " is not the stand-in";
  }
  void TearDown() override { forgetSessions(); }

  struct Answer {
    int status = 0;
    std::string body;
  };

  Answer control(std::string method, const std::string& path, const Json* body = nullptr) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = origin_ + path;
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
      request.body = dumpJson(*body);
    }
    Task<Answer> answering = answerOf(client_->open(std::move(request)));
    if (!loop_.runUntil([&] { return answering.done(); }, Millis(15'000))) return {};
    return answering.await_resume();
  }

  static Task<Answer> answerOf(std::shared_ptr<HttpTransfer> transfer) {
    Task<HttpResponseHead> heading = transfer->head(Millis(10'000));
    HttpResponseHead head = co_await heading;
    Task<std::string> reading = transfer->readBody(Millis(10'000));
    std::string body = co_await reading;
    co_return Answer{head.status, std::move(body)};
  }

  // How often the service was asked for `path` since the reset.
  int requestsFor(const std::string& path) {
    Answer stats = control("GET", "test/stats");
    std::optional<Json> parsed = parseJson(stats.body);
    const Json* byPath = parsed ? objectMember(*parsed, "byPath") : nullptr;
    if (!byPath || !byPath->contains(path)) return 0;
    return (*byPath)[path].get<int>();
  }

  Win32Loop loop_;
  std::unique_ptr<HttpClient> client_ = HttpClient::create(loop_, {Millis(10'000), "sorvane-exe-test"});
  std::string origin_;
};

TEST_F(SorvaneExeWithService, ReadsTheStoredSignInThroughTheCredentialsChannelAndFetchesTheProfile) {
  const std::string token = "token-stored-before-sorvane-starts";
  Json session{{"token", token}, {"name", "Ada"}, {"email", "ada@example.com"}};
  ASSERT_EQ(control("POST", "test/session", &session).status, 200);
  ASSERT_TRUE(storeSession(token)) << ::GetLastError();

  ChildProcess sorvane = start(L"--background");
  ASSERT_NE(mainWindowOf(sorvane), nullptr);
  EXPECT_TRUE(waitFor([&] { return requestsFor("api/v1/me") >= 1; })) << "the profile was never fetched";
  EXPECT_TRUE(waitFor([&] { return requestsFor("api/v1/app/latest") >= 1; })) << "no update check";
  EXPECT_EQ(requestsFor("api/v1/me"), 1);
  EXPECT_TRUE(sorvane.isRunning());
}

TEST_F(SorvaneExeWithService, ForgetsAStoredSignInThatTheServiceRefuses) {
  ASSERT_TRUE(storeSession("a-token-the-service-never-issued")) << ::GetLastError();

  ChildProcess sorvane = start(L"--background");
  ASSERT_NE(mainWindowOf(sorvane), nullptr);
  // Refused with 401, the app deletes the sign-in through the same channel.
  EXPECT_TRUE(waitFor([&] { return !sessionStored(); })) << "the refused sign-in is still stored";
  EXPECT_EQ(requestsFor("api/v1/me"), 1);
}

// The history entries in the main process's protected history file.
std::vector<HistoryEntry> storedHistory(const std::filesystem::path& file) {
  std::string blob = readAll(file);
  if (blob.empty()) return {};
  DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
  DATA_BLOB entropy{static_cast<DWORD>(kProtectEntropy.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(kProtectEntropy.data()))};
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return decodeHistoryContent(plain);
}

// The whole path in three processes: the user selects text in another
// program and presses the shortcut; sorvane.exe captures it, its popup host
// process opens the card, which runs the first tool against the service;
// Ctrl+Enter accepts, the text is pasted over the selection, the user's
// clipboard comes back, and the accepted suggestion lands in the main
// process's history.
TEST_F(SorvaneExeWithService, TheShortcutRunsTheFirstToolAndAcceptPastesTheSuggestionIntoTheOtherProgram) {
  const std::string token = "token-for-the-whole-path";
  Json session{{"token", token}, {"name", "Ada"}, {"email", "ada@example.com"}};
  ASSERT_EQ(control("POST", "test/session", &session).status, 200);
  ASSERT_TRUE(storeSession(token)) << ::GetLastError();
  std::filesystem::path folder = appData.path() / "Sorvane";
  std::filesystem::create_directories(folder);
  {
    std::ofstream settings(folder / "settings.json", std::ios::binary);
    settings << R"({"version": 1, "setupComplete": true, "historyEnabled": true, "popupAction": "fixGrammar",
                    "shortcutEnabled": true, "shortcutPreset": "ctrlShiftSpace"})";
  }

  ChildProcess sorvane = start(L"--background");
  HWND mainWindow = mainWindowOf(sorvane);
  ASSERT_NE(mainWindow, nullptr);
  // The app core has sent the shortcut once the combination is taken.
  ASSERT_TRUE(waitFor([] {
    if (!::RegisterHotKey(nullptr, 0x5A5A, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_SPACE)) return true;
    ::UnregisterHotKey(nullptr, 0x5A5A);
    return false;
  })) << "the shortcut was never registered";
  ASSERT_TRUE(waitFor([&] { return requestsFor("api/v1/me") >= 1; }));

  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  const std::wstring before = L"Dear team, ";
  const std::wstring after = L" Best, Ada";
  target->setText(before + L"this are a test of the whole path" + after);
  target->select(static_cast<int>(before.size()), static_cast<int>(before.size()) + 33);
  UINT custom = ::RegisterClipboardFormatW(L"Sorvane.Test.E2E");
  const desktop_testing::ClipboardBytes clipboard{{CF_UNICODETEXT, desktop_testing::textBytes(L"the user's clip")},
                                                  {custom, {9, 8, 7, 6}}};
  ASSERT_TRUE(desktop_testing::putOnClipboard(target->window, clipboard));
  ASSERT_TRUE(target->bringForward());

  pressKeys({VK_CONTROL, VK_SHIFT}, VK_SPACE);
  HWND card = nullptr;
  ASSERT_TRUE(waitFor([&] { return (card = ::FindWindowW(kPopupWindowClass, nullptr)) && ::IsWindowVisible(card); },
                      60s))
      << "the popup never showed";
  ASSERT_TRUE(waitFor([&] { return requestsFor("api/v1/write") >= 1; })) << "the first tool did not run";

  // Ctrl+Enter does nothing until the suggestion is shown, so it is pressed
  // again while the card is still in front.
  ASSERT_TRUE(waitFor(
      [&] {
        if (target->text() != before + L"this are a test of the whole path" + after) return true;
        if (::GetForegroundWindow() == card) pressKeys({VK_CONTROL}, VK_RETURN);
        return false;
      },
      30s))
      << "Accept never replaced the text";
  std::wstring replaced = target->text();
  EXPECT_TRUE(replaced.starts_with(before + L"[Offline demo] ")) << narrow(replaced);
  EXPECT_TRUE(replaced.ends_with(after)) << narrow(replaced);
  EXPECT_FALSE(::IsWindowVisible(card));
  EXPECT_TRUE(waitFor([&] { return ::GetForegroundWindow() == target->window; })) << "the focus went back";
  EXPECT_TRUE(waitFor([&] {
    return desktop_testing::readClipboard(target->window, {CF_UNICODETEXT, custom}) == clipboard;
  })) << "the user's clipboard was not put back";

  std::optional<HistoryEntry> accepted;
  ASSERT_TRUE(waitFor([&] {
    for (const HistoryEntry& stored : storedHistory(folder / "history.dat")) {
      if (stored.outcome() == HistoryOutcome::accepted) accepted = stored;
    }
    return accepted.has_value();
  })) << "the main process recorded no accepted suggestion";
  // And nothing else, also a moment later: the card's window may report its
  // hiding on the way to the paste as a closing, which is no dismissal.
  waitFor([] { return false; }, 1s);
  std::vector<HistoryOutcome> outcomes;
  for (const HistoryEntry& stored : storedHistory(folder / "history.dat")) outcomes.push_back(stored.outcome());
  EXPECT_EQ(outcomes, std::vector<HistoryOutcome>{HistoryOutcome::accepted});
  const HistoryEntry& entry = *accepted;
  EXPECT_EQ(entry.original(), "this are a test of the whole path");
  EXPECT_EQ(widen(entry.result()), replaced.substr(before.size(), replaced.size() - before.size() - after.size()));
  EXPECT_EQ(entry.source(), HistorySource::popup);
  EXPECT_EQ(entry.action(), WritingAction::fixGrammar);
  EXPECT_EQ(entry.appName(), "sorvane_target");
  EXPECT_TRUE(sorvane.isRunning());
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
