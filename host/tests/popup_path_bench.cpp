// How long the popup path takes in the whole program under Wine: from the
// shortcut's key release to the card on screen, and from Ctrl+Enter in the
// card to the suggestion pasted into the other program. Next to them, the
// floor: the target program's own clipboard round trips (Ctrl+C until the
// clipboard holds the selection, Ctrl+V until the field holds the clipboard)
// measured in the same run. Needs sorvane-service on the compiled-in origin
// (with_service_at_port.sh, as scripts/bench runs it).

#include <windows.h>
// Needs the types windows.h declares.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/task.h"
#include "base/testing/temp_dir.h"
#include "base/win32_loop.h"
#include "host/popup/popup_window.h"
#include "host/tests/clipboard_test_support.h"
#include "host/tests/host_test_support.h"
#include "host/window/win32_window.h"

namespace sorvane {
namespace {

using namespace host_testing;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Polls without pumping: the bench owns no windows that need answers, and
// pumping would add its own delays to what is measured.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  Clock::time_point end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) return false;
    ::Sleep(1);
  }
  return true;
}

Task<int> statusOf(std::shared_ptr<HttpTransfer> transfer) {
  Task<HttpResponseHead> heading = transfer->head(Millis(10'000));
  HttpResponseHead head = co_await heading;
  Task<std::string> reading = transfer->readBody(Millis(10'000));
  co_await reading;
  co_return head.status;
}

int control(Win32Loop& loop, HttpClient& client, const std::string& origin, const std::string& path,
            const Json* body = nullptr) {
  HttpRequest request;
  request.method = "POST";
  request.url = origin + path;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.body = dumpJson(*body);
  }
  Task<int> answering = statusOf(client.open(std::move(request)));
  if (!loop.runUntil([&] { return answering.done(); }, Millis(15'000))) return 0;
  return answering.await_resume();
}

// The working set of a process in KiB (under Wine its resident memory,
// Wine's own mappings included); 0 when it cannot be read.
unsigned long long workingSetKib(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize / 1024;
}

int fail(const char* what) {
  std::fprintf(stderr, "popup_path_bench: %s\n", what);
  return 1;
}

int run() {
  const char* origin = std::getenv("SORVANE_TEST_SERVICE");
  if (!origin || !*origin) return fail("SORVANE_TEST_SERVICE is not set; run it through with_service_at_port.sh");
  Win32Loop loop;
  std::unique_ptr<HttpClient> client = HttpClient::create(loop, {Millis(10'000), "popup-path-bench"});
  const std::string token = "token-for-the-popup-path-bench";
  Json session{{"token", token}, {"name", "Ada"}, {"email", "ada@example.com"}};
  if (control(loop, *client, origin, "test/reset") != 204 || control(loop, *client, origin, "test/session", &session) != 200) {
    return fail("the service did not take the test session");
  }
  forgetSessions();
  if (!storeSession(token)) return fail("cannot store the sign-in");

  testing_support::TempDir appData;
  ScopedEnvironmentVariable appDataVariable(L"APPDATA", appData.path().wstring());
  ScopedEnvironmentVariable localAppDataVariable(L"LOCALAPPDATA", appData.path().wstring());
  std::filesystem::create_directories(appData.path() / "Sorvane");
  {
    std::ofstream settings(appData.path() / "Sorvane" / "settings.json", std::ios::binary);
    settings << R"({"version": 1, "setupComplete": true, "popupAction": "fixGrammar", "shortcutEnabled": true,
                    "shortcutPreset": "ctrlShiftSpace"})";
  }

  std::optional<ChildProcess> sorvane = ChildProcess::start(besideTestProgram(L"sorvane.exe"), L"--background");
  if (!sorvane || !waitForWindowOf(sorvane->id(), kMainWindowClassName)) return fail("sorvane.exe did not start");
  bool shortcutTaken = waitFor([] {
    if (!::RegisterHotKey(nullptr, 0x5A5B, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_SPACE)) return true;
    ::UnregisterHotKey(nullptr, 0x5A5B);
    return false;
  });
  if (!shortcutTaken) return fail("the shortcut was never registered");
  std::optional<Target> target = Target::start();
  if (!target) return fail("the target program did not start");

  // A new target may not have put its keyboard focus into the field yet:
  // one copy that is not measured, repeated until it lands.
  target->setText(L"warm up");
  target->select(0, -1);
  bool warm = waitFor([&] {
    if (!target->bringForward()) return false;
    DWORD sequence = ::GetClipboardSequenceNumber();
    pressKeys({VK_CONTROL}, 'C');
    return pollUntil([&] { return ::GetClipboardSequenceNumber() != sequence; }, 500ms) &&
           desktop_testing::clipboardTextNow(target->window) == L"warm up";
  });
  if (!warm) return fail("the target never copied");

  // The floor: the target's own copy and paste.
  std::vector<double> copies, pastes;
  for (int i = 0; i < kRuns; ++i) {
    std::wstring text = L"floor " + std::to_wstring(i);
    target->setText(text);
    target->select(0, -1);
    if (!target->bringForward()) return fail("the target did not come forward");
    // Polls the sequence number only: holding the clipboard open to read it
    // would make the target's copy fail.
    DWORD sequence = ::GetClipboardSequenceNumber();
    Clock::time_point copyStart = Clock::now();
    pressKeys({VK_CONTROL}, 'C');
    if (!pollUntil([&] { return ::GetClipboardSequenceNumber() != sequence; }, 5s)) {
      return fail("the target's copy never arrived");
    }
    copies.push_back(millisSince(copyStart));
    if (desktop_testing::clipboardTextNow(target->window) != text) return fail("the target copied something else");

    std::wstring pasted = L"pasted " + std::to_wstring(i);
    if (!desktop_testing::putOnClipboard(target->window, {{CF_UNICODETEXT, desktop_testing::textBytes(pasted)}})) {
      return fail("cannot set the clipboard");
    }
    target->select(0, -1);
    Clock::time_point pasteStart = Clock::now();
    pressKeys({VK_CONTROL}, 'V');
    if (!pollUntil([&] { return target->text() == pasted; }, 5s)) return fail("the target's paste never arrived");
    pastes.push_back(millisSince(pasteStart));
  }

  // The popup path; the first run also waits for the popup host process and
// the first profile.
  std::vector<double> opens, accepts;
  double coldOpen = 0;
  for (int i = 0; i <= 3; ++i) {
    std::wstring text = L"this are run " + std::to_wstring(i);
    target->setText(text);
    target->select(0, -1);
    if (!target->bringForward()) return fail("the target did not come forward");
    Clock::time_point released = Clock::now();
    pressKeys({VK_CONTROL, VK_SHIFT}, VK_SPACE);
    HWND card = nullptr;
    if (!pollUntil([&] { return (card = ::FindWindowW(kPopupWindowClass, nullptr)) && ::IsWindowVisible(card); },
                   60s)) {
      return fail("the card never showed");
    }
    double open = millisSince(released);
    if (i == 0) {
      coldOpen = open;
    } else {
      opens.push_back(open);
    }
    // The offline writer answers within milliseconds; the wait keeps the
    // suggestion's arrival out of the Accept measurement.
    ::Sleep(1500);
    if (::GetForegroundWindow() != card) return fail("the card did not take the foreground");
    Clock::time_point accepted = Clock::now();
    pressKeys({VK_CONTROL}, VK_RETURN);
    if (!pollUntil([&] { return target->text() != text; }, 10s)) return fail("Accept pasted nothing");
    if (i > 0) accepts.push_back(millisSince(accepted));
    if (!pollUntil([&] { return !::IsWindowVisible(card); }, 5s)) return fail("the card stayed on screen");
    // The clipboard comes back 700 ms after the paste. Under Wine on a bare
    // X server the popup process then answers the main process's
    // "acceptResult" only about 1.2 s later, and a shortcut pressed
    // meanwhile waits for it, so the runs stay further apart than that.
    ::Sleep(900);
  }

  // Both processes idle for a while after the last card.
  ::Sleep(3000);
  unsigned long long mainKib = workingSetKib(sorvane->handle()), popupKib = 0;
  if (HWND card = ::FindWindowW(kPopupWindowClass, nullptr)) {
    DWORD popupId = 0;
    ::GetWindowThreadProcessId(card, &popupId);
    win::UniqueKernelHandle popup(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, popupId));
    if (popup) popupKib = workingSetKib(popup.get());
  }

  std::printf("popup path under Wine, medians of %d runs\n", kRuns);
  std::printf("  shortcut release -> card shown:  %8.1f ms  (first run, with the popup process start: %.1f ms)\n",
              median(opens), coldOpen);
  std::printf("  Ctrl+Enter -> text pasted:       %8.1f ms\n", median(accepts));
  std::printf("  floor, target Ctrl+C round trip: %8.1f ms\n", median(copies));
  std::printf("  floor, target Ctrl+V round trip: %8.1f ms\n", median(pastes));
  std::printf("  idle working set, main process:  %8llu KiB\n", mainKib);
  std::printf("  idle working set, popup process: %8llu KiB\n", popupKib);
  forgetSessions();
  return 0;
}

}  // namespace
}  // namespace sorvane

int wmain() { return sorvane::run(); }
