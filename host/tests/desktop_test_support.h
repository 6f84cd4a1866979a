/*
 * Runs a DesktopIntegration on the test's own thread and plays the app at the other end of its
 * channel. call() sends a request through the in-process messenger and pumps the loop until the
 * answer is there. Calls from the host are kept in appCalls and answered with success. Window
 * messages find the fixture through a static pointer and pass the background part, then the
 * integration, then DefWindowProcW. Popup requests end in a PopupRecord, and no popup process is
 * started.
 */
#pragma once

// The desktop integration in a test process: a main window that offers it
// every message first, the app's end of "tolvik/desktop", a popup link that
// records what it was asked, and the target program.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/method_channel.h"
#include "base/win32_loop.h"
#include "host/desktop/desktop_integration.h"
#include "host/tests/host_test_support.h"
#include "host/window/background_owner.h"

namespace sorvane::desktop_testing {

using namespace host_testing;

// What the popup link was asked, in order.
struct PopupRecord {
  int ensureRunning = 0;
  std::vector<PopupOpenRequest> opens;
  std::vector<bool> hides;  // the notify flag of each hide
  std::vector<HWND> hideAndFocus;
  int showAgain = 0;
};

class RecordingPopup final : public PopupLink {
 public:
  explicit RecordingPopup(PopupRecord& record) : record_(record) {}
  // True without starting anything, so the caller goes on as if a popup process were there.
  bool ensureRunning() override {
    ++record_.ensureRunning;
    return true;
  }
  void open(const PopupOpenRequest& request) override { record_.opens.push_back(request); }
  void hide(bool notify) override { record_.hides.push_back(notify); }
  void hideAndFocus(HWND target) override { record_.hideAndFocus.push_back(target); }
  void showAgain() override { ++record_.showAgain; }

 private:
  // The record lives in the fixture, apart from this object, which is handed over to the
  // integration; tests read it there.
  PopupRecord& record_;
};

// A host-to-app call as the app received it.
struct AppCall {
  std::string method;
  EncodableValue arguments;
};

inline const wchar_t kTestMainClass[] = L"Sorvane.DesktopTestMain";

class DesktopFixture : public testing::Test {
 protected:
  // The window comes first because both parts take its handle. current() is set last, so messages
  // sent while the parts are built go straight to DefWindowProcW.
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DesktopFixture::windowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kTestMainClass;
    ::RegisterClassExW(&wc);
    main_.reset(::CreateWindowExW(0, kTestMainClass, L"Sorvane test main", WS_OVERLAPPEDWINDOW, 700, 60, 300, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr));
    ASSERT_TRUE(main_);
    app_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
      appCalls.push_back({call.method, call.arguments});
      result->success();
    });
    // Both actions look up integration only when they run, which lets the background part be built
    // first; the integration needs a reference to it.
    background = std::make_unique<BackgroundOwner>(
        main_.get(),
        BackgroundOwner::Actions{[this] { integration->openSettings(); }, [this] { integration->hidePopupForQuit(); }});
    DesktopIntegration::Parts parts;
    parts.popup = [this](PopupWindow::Delegate&) { return std::make_unique<RecordingPopup>(popup); };
    // The channel's tests read back what the tracker was given.
    parts.fieldButton = [](HWND) { return std::make_unique<UntrackedFieldButton>(); };
    integration = std::make_unique<DesktopIntegration>(main_.get(), messenger_.host(), *background, std::move(parts));
    current() = this;
  }
  // Undoes SetUp backwards. With current() cleared first, messages sent during the teardown reach
  // no half-destroyed part, and the class can be unregistered only once its window is gone.
  void TearDown() override {
    current() = nullptr;
    integration.reset();
    background.reset();
    main_.reset();
    ::UnregisterClassW(kTestMainClass, ::GetModuleHandleW(nullptr));
  }

  HWND mainWindow() const { return main_.get(); }

  // Sends an encoded call from the app's side and waits for the answer.
  MethodResult call(std::string_view method, const EncodableValue& arguments = {},
                    std::chrono::milliseconds timeout = 10s) {
    std::optional<MethodResult> reply;
    app_.invokeMethod(method, arguments, [&](MethodResult r) { reply = std::move(r); });
    // A timeout becomes an ordinary error result, so a test that compares the answer fails instead
    // of hanging.
    if (!loop.runUntil([&] { return reply.has_value(); }, timeout)) {
      return MethodResult::error("no_reply", std::string("the host never answered"));
    }
    return *reply;
  }
  // Starts a call whose answer comes later.
  void callLater(std::string_view method, const EncodableValue& arguments, std::optional<MethodResult>& reply) {
    // The callback keeps a reference to reply, which has to stay alive as long as an answer can
    // still arrive.
    app_.invokeMethod(method, arguments, [&reply](MethodResult r) { reply = std::move(r); });
  }

  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return loop.runUntil(done, timeout);
  }
  void pump(std::chrono::milliseconds time) {
    loop.runUntil([] { return false; }, time);
  }

  Win32Loop loop;
  PopupRecord popup;
  std::vector<AppCall> appCalls;
  std::unique_ptr<BackgroundOwner> background;
  std::unique_ptr<DesktopIntegration> integration;

 private:
  // Shared by the whole process, as a window procedure is handed no fixture; it allows one live
  // fixture at a time.
  static DesktopFixture*& current() {
    static DesktopFixture* instance = nullptr;
    return instance;
  }
  // As the main window does: its background part first, then the desktop
  // integration.
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (DesktopFixture* fixture = current()) {
      if (fixture->background) {
        if (std::optional<LRESULT> result = fixture->background->handleWindowMessage(message, wparam, lparam)) {
          return *result;
        }
      }
      if (fixture->integration) {
        if (std::optional<LRESULT> result = fixture->integration->handleWindowMessage(message, wparam, lparam)) {
          return *result;
        }
      }
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  // Built after loop, and app_ after messenger_, since each uses the one before; members are
  // destroyed in the reverse order.
  InProcessMessenger messenger_{loop};
  MethodChannel app_{kDesktopChannelName, messenger_.app()};
  win::UniqueWindow main_;
};

inline EncodableValue args(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(map));
}

inline EncodableValue okMap(bool ok, const char* error = nullptr) {
  EncodableMap map{{EncodableValue("ok"), EncodableValue(ok)}};
  // Without an error the key is absent, not null: okMap(true) holds one entry, okMap(false,
  // "busy") holds ok and error.
  if (error) map.emplace(EncodableValue("error"), EncodableValue(error));
  return EncodableValue(std::move(map));
}

}  // namespace sorvane::desktop_testing
