// The field button for real under Wine: its thread, hooks and layered
// window beside the edit box of the target program, the mouse, the report
// the main window claims, and the whole path from a click to the popup
// card. Wine 8 has no UI Automation client, so the tracker reads the focus
// of plain windows instead (window_focus_automation.h). Run at 96 DPI and
// in a prefix at 144 DPI; SORVANE_EXPECTED_DPI says which.
//
// Started with "--popup-host=" this program is its own popup host process,
// whose card reports every "open" back as a history entry; started with
// "--forge-report=<window>,<lparam>" it posts a report message of its own.

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/method_channel.h"
#include "base/task.h"
#include "base/testing/crash_report.h"
#include "base/utf.h"
#include "base/win32_loop.h"
#include "engine/entry_point.h"
#include "host/desktop/app_identity.h"
#include "host/desktop/desktop_integration.h"
#include "host/window/background_owner.h"
#include "host/field_button/tests/window_focus_automation.h"
#include "host/field_button/tracking_field_button.h"
#include "host/main/process_entry.h"
#include "host/popup/popup_process.h"
#include "host/tests/desktop_test_support.h"
#include "host/tests/host_test_support.h"

namespace sorvane {
namespace {

using namespace host_testing;
using field_button_testing::WindowFocusAutomation;

// Runs the real tracker against a separate target program and checks what reaches a main window
// owned by this process. The window procedure writes reports and shown messages into the one log
// that mainLog() returns; tests wait on that log and on the tracker's last paint, because the
// button lives on another thread. One fixture supplies the main window, the DPI scale and the
// expected rectangles; the second puts a DesktopIntegration between window and tracker. A click
// test enables the button, waits for its place and full opacity, and then injects mouse input.
constexpr wchar_t kForgeRole[] = L"--forge-report=";
constexpr wchar_t kMainClass[] = L"Sorvane.FieldButtonTestMain";

// The popup card of this program's popup host role: every "open" goes back
// to the main process as the history entry {"report": request}.
class ReportingCard final : public RunningModule {
 public:
  explicit ReportingCard(EngineContext& context) : channel_("tolvik/popup", context.messenger) {
    channel_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
      // Answered before the method name is looked at, so a call other than "open" also gets its
      // success reply.
      result->success();
      if (call.method != "open") return;
      EncodableMap entry{{EncodableValue("report"), call.arguments}};
      channel_.invokeMethod("history", EncodableMap{{EncodableValue("entry"), EncodableValue(std::move(entry))}});
    });
    // Sent after the handler is in place, so an "open" that follows "ready" finds a receiver.
    channel_.invokeMethod("ready", {});
  }
  // The handler captures `this`, so it is taken off the channel before the card goes.
  ~ReportingCard() override { channel_.setMethodCallHandler(nullptr); }

 private:
  MethodChannel channel_;
};

// Knows the single name "popupMain"; any other name gives an empty EntryPoint.
EntryPointLookup reportingCard() {
  return [](std::string_view name) -> EntryPoint {
    if (name != "popupMain") return {};
    return [](EngineContext& context) -> std::unique_ptr<RunningModule> {
      return std::make_unique<ReportingCard>(context);
    };
  };
}

RECT rectOf(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return r;
}

// RECT has no comparison of its own. Lookup from inside gtest's templates would not find this
// operator, since RECT belongs to the global namespace, so the tests write EXPECT_TRUE(a == b)
// instead of EXPECT_EQ.
bool operator==(const RECT& a, const RECT& b) { return ::EqualRect(&a, &b) != FALSE; }

std::string describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Moves the pointer to a screen point, as a mouse would.
void moveMouseTo(POINT point) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute input counts from 0 to 65535 across the primary monitor whatever its size, so the
  // last pixel, width - 1, maps to 65535. On a screen 1025 pixels wide, x = 512 gives 32767.5,
  // which rounds to 32768.
  input.mi.dx = static_cast<LONG>(std::lround(point.x * 65535.0 / (::GetSystemMetrics(SM_CXSCREEN) - 1)));
  input.mi.dy = static_cast<LONG>(std::lround(point.y * 65535.0 / (::GetSystemMetrics(SM_CYSCREEN) - 1)));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &input, sizeof input);
}

// Carries no position: the press or release lands where the pointer already is, so callers move it
// first.
void mouseButton(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &input, sizeof input);
}

POINT centreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// What the test's main window received.
struct MainWindowLog {
  // The lParam of every report message that arrives, claimed or not.
  std::vector<LPARAM> reports;
  // Gets an entry for a report when an integration or a tracker is set below; with neither it
  // stays empty, which one test relies on.
  std::vector<bool> reportsHandled;
  int shown = 0;
  // Borrowed, like the tracker below: a test sets one of them to choose who receives the reports.
  DesktopIntegration* integration = nullptr;
  TrackingFieldButton* tracker = nullptr;
  std::vector<std::unique_ptr<FieldReport>> claimed;
};

// A window procedure is a plain function with no way to reach the fixture, hence one static log.
// Windows runs the procedure on the thread that created the window, which is also the thread that
// reads the log, so it needs no lock.
MainWindowLog& mainLog() {
  static MainWindowLog log;
  return log;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MainWindowLog& log = mainLog();
  if (message == kFieldReportMessage) log.reports.push_back(lparam);
  if (message == kFieldButtonShownMessage) ++log.shown;
  // The integration is offered every message, not just reports. An empty optional means it left
  // the message alone, and the default procedure gets it.
  if (log.integration) {
    std::optional<LRESULT> result = log.integration->handleWindowMessage(message, wparam, lparam);
    // Recorded before the early return, so that a report the integration handles gets its entry
    // too.
    if (message == kFieldReportMessage) log.reportsHandled.push_back(result.has_value());
    if (result) return *result;
  } else if (message == kFieldReportMessage && log.tracker) {
    // Claiming moves the report out of the tracker, and the log keeps it for the test. Null means
    // the lParam is not one of the tracker's waiting reports.
    std::unique_ptr<FieldReport> report = log.tracker->claimReport(lparam);
    log.reportsHandled.push_back(report != nullptr);
    if (report) log.claimed.push_back(std::move(report));
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Gives each test a main window. Trackers made in a test body end before TearDown destroys the
// window they post to; the derived fixture frees its own before calling this TearDown.
class FieldButtonWindow : public testing::Test {
 protected:
  void SetUp() override {
    const char* text = std::getenv("SORVANE_EXPECTED_DPI");
    // Without the variable the run counts as 96 DPI, scale 1; 144 gives 1.5.
    dpi_ = text ? static_cast<UINT>(std::strtoul(text, nullptr, 10)) : 96;
    RECT somewhere{20, 20, 200, 100};
    // Checked first because the expected rectangles are computed from this scale: a wrong prefix
    // would otherwise show up as a misplaced button.
    ASSERT_DOUBLE_EQ(monitorScale(somewhere), dpi_ / 96.0) << "the Wine prefix is not at the expected DPI";
    scale_ = dpi_ / 96.0;

    // The log is static and outlives a test, so counts and borrowed pointers from the previous one
    // are dropped before the new window gets messages.
    mainLog() = {};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &mainWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kMainClass;
    ::RegisterClassExW(&wc);
    // Created without WS_VISIBLE, so it does not take the foreground from the target; a hidden
    // window receives posted messages all the same.
    main_.reset(::CreateWindowExW(0, kMainClass, L"Sorvane field button test", WS_OVERLAPPEDWINDOW, 700, 60, 300, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr));
    ASSERT_TRUE(main_);
  }

  void TearDown() override {
    // The pointers go before the window, because destroying it sends more messages through
    // mainWindowProc, which would otherwise call objects that have already ended.
    mainLog().integration = nullptr;
    mainLog().tracker = nullptr;
    mainLog().claimed.clear();
    // Windows refuses to unregister a class while a window of it exists, so the window goes first.
    main_.reset();
    ::UnregisterClassW(kMainClass, ::GetModuleHandleW(nullptr));
  }

  static std::unique_ptr<TrackingFieldButton> makeTracker(HWND main) {
    // Passes a factory rather than a finished object, so the tracker creates the automation itself
    // when it needs it.
    return std::make_unique<TrackingFieldButton>(main, [] { return std::make_unique<WindowFocusAutomation>(); });
  }

  // The edit box as far as it lies within its window's frame.
  static RECT fieldOf(HWND edit) {
    // GA_ROOT is the top-level window around the edit box. Without any overlap IntersectRect
    // leaves an empty rectangle.
    RECT field{}, box = rectOf(edit), frame = rectOf(::GetAncestor(edit, GA_ROOT));
    ::IntersectRect(&field, &box, &frame);
    return field;
  }

  // Where the button belongs at the target's edit box.
  RECT expectedButton(HWND edit) const {
    // At 144 DPI the side is 45 pixels and the inset 6, so a field ending at (700, 500) gives
    // {649, 449, 694, 494}. This holds for a tall field; in a low one the tracker centres the
    // button vertically.
    RECT field = fieldOf(edit);
    auto side = static_cast<LONG>(std::lround(30 * scale_));
    auto inset = static_cast<LONG>(std::lround(4 * scale_));
    return {field.right - inset - side, field.bottom - inset - side, field.right - inset, field.bottom - inset};
  }

  HWND buttonOf(TrackingFieldButton& tracker) {
    HWND button = tracker.buttonWindow();
    // EXPECT rather than ASSERT, since ASSERT needs a void function; callers therefore check the
    // handle again themselves.
    EXPECT_NE(button, nullptr) << "no button window";
    return button;
  }

  bool shownAt(HWND button, const RECT& expected) {
    // Visibility and position are tested together in each round, because the button thread can
    // move the window between two separate waits.
    return waitFor([&] { return ::IsWindowVisible(button) && rectOf(button) == expected; }, 10s);
  }

  HWND mainWindow() const { return main_.get(); }

  UINT dpi_ = 96;
  double scale_ = 1;
  win::UniqueWindow main_;
};

TEST_F(FieldButtonWindow, ShowsBesideTheFocusedFieldAtThisDpiWithoutTakingTheFocus) {
  std::unique_ptr<TrackingFieldButton> tracker = makeTracker(mainWindow());
  HWND button = buttonOf(*tracker);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(::IsWindowVisible(button)) << "disabled at the start";
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->bringForward());

  tracker->setEnabled(true);
  RECT expected = expectedButton(target->edit);
  ASSERT_TRUE(shownAt(button, expected)) << describe(rectOf(button)) << " instead of " << describe(expected);
  EXPECT_EQ(::GetForegroundWindow(), target->window) << "the button took the focus";

  RECT field{}, buttonRect{};
  ASSERT_TRUE(tracker->fieldRectFor(target->window, field, buttonRect));
  EXPECT_TRUE(field == fieldOf(target->edit)) << describe(field);
  EXPECT_TRUE(buttonRect == expected);
  // The rectangles belong to the followed window, so asking with another handle gives false even
  // while a field is tracked.
  EXPECT_FALSE(tracker->fieldRectFor(mainWindow(), field, buttonRect));
  EXPECT_TRUE(waitFor([] { return mainLog().shown == 1; })) << "the main window was told once";

  wchar_t className[64] = {}, title[64] = {};
  ::GetClassNameW(button, className, 64);
  ::GetWindowTextW(button, title, 64);
  EXPECT_STREQ(className, L"SorvaneFieldButton");
  EXPECT_STREQ(title, L"Improve with Sorvane");
  LONG_PTR exStyle = ::GetWindowLongPtrW(button, GWL_EXSTYLE);
  // NOACTIVATE keeps a click from activating the button, LAYERED lets it be drawn with alpha,
  // TOOLWINDOW keeps it off the taskbar and TOPMOST keeps it above the target.
  for (LONG_PTR style :
       {LONG_PTR{WS_EX_NOACTIVATE}, LONG_PTR{WS_EX_LAYERED}, LONG_PTR{WS_EX_TOOLWINDOW}, LONG_PTR{WS_EX_TOPMOST}}) {
    EXPECT_EQ(exStyle & style, style) << std::hex << style;
  }
  // Faded in and grown to full size.
  EXPECT_TRUE(waitFor([&] {
    // One record is copied and both values are read from it, so they describe the same frame.
    TrackingFieldButton::PaintRecord paint = tracker->lastPaint();
    return paint.opacity == 255 && paint.frame.appear == 1;
  }));
  EXPECT_EQ(tracker->lastPaint().frame.side, expected.right - expected.left);

  // Turned off: it goes, and stays gone.
  tracker->setEnabled(false);
  EXPECT_TRUE(waitFor([&] { return !::IsWindowVisible(button); }));
  // Asked without a wait: the tracked rectangles must be cleared no later than the window
  // disappears.
  EXPECT_FALSE(tracker->fieldRectFor(target->window, field, buttonRect));
}

TEST_F(FieldButtonWindow, HoverAndPressAnimateAndAClickPostsOneReportTheMainWindowClaims) {
  std::unique_ptr<TrackingFieldButton> tracker = makeTracker(mainWindow());
  // Makes mainWindowProc claim the reports straight from the tracker, with no integration in
  // between.
  mainLog().tracker = tracker.get();
  HWND button = buttonOf(*tracker);
  ASSERT_NE(button, nullptr);
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"Dear team,\r\nthe draft is ready.");
  ASSERT_TRUE(target->bringForward());
  tracker->setEnabled(true);
  RECT expected = expectedButton(target->edit);
  ASSERT_TRUE(shownAt(button, expected));
  // Waits out the fade-in, so that hover and press start from a settled button.
  ASSERT_TRUE(waitFor([&] { return tracker->lastPaint().opacity == 255; }));

  moveMouseTo(centreOf(expected));
  // Compared exactly: the easing has to land on 1, not merely come close.
  EXPECT_TRUE(waitFor([&] { return tracker->lastPaint().frame.hover == 1; })) << "no hover";
  mouseButton(true);
  EXPECT_TRUE(waitFor([&] { return tracker->lastPaint().frame.press == 1; })) << "no press";
  EXPECT_TRUE(mainLog().reports.empty()) << "a press alone is no click";
  mouseButton(false);

  ASSERT_TRUE(waitFor([] { return !mainLog().reports.empty(); })) << "no report";
  // The condition never holds, so this just lets 300 ms pass; a second report from the same click
  // would arrive before the count is checked.
  waitFor([] { return false; }, 300ms);
  ASSERT_EQ(mainLog().reports.size(), 1u);
  ASSERT_EQ(mainLog().claimed.size(), 1u);
  const FieldReport& report = *mainLog().claimed[0];
  EXPECT_EQ(report.kind, FieldReport::textRead);
  EXPECT_EQ(report.text, L"Dear team,\r\nthe draft is ready.");
  EXPECT_FALSE(report.isSelection);
  EXPECT_FALSE(report.isShortcutReply);
  EXPECT_EQ(report.window, target->window);
  EXPECT_EQ(report.executable, L"sorvane_target.exe");
  EXPECT_EQ(report.name, L"sorvane_target");
  EXPECT_TRUE(report.button == expected);
  EXPECT_TRUE(report.field == fieldOf(target->edit));
  // Claimed once: the same lParam again is nobody's report.
  EXPECT_EQ(tracker->claimReport(mainLog().reports[0]), nullptr);
  EXPECT_EQ(tracker->unclaimedReports(), 0u);
  EXPECT_FALSE(::IsWindowVisible(button)) << "a click hides the button";
  EXPECT_EQ(::GetForegroundWindow(), target->window) << "the click took the focus";
  // Left where it is, the pointer could hover over the next test's button as soon as that appears.
  moveMouseTo({5, 5});
}

TEST_F(FieldButtonWindow, ShortcutCaptureRequestsAreAnsweredWithTheField) {
  std::unique_ptr<TrackingFieldButton> tracker = makeTracker(mainWindow());
  mainLog().tracker = tracker.get();
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"read by the shortcut");
  ASSERT_TRUE(target->bringForward());
  // The button was never enabled: a capture request does not depend on that. True means the
  // request was accepted; the text comes later as a report.
  ASSERT_TRUE(tracker->requestCapture(target->window));
  ASSERT_TRUE(waitFor([] { return mainLog().claimed.size() == 1; }));
  const FieldReport& report = *mainLog().claimed[0];
  EXPECT_TRUE(report.isShortcutReply);
  EXPECT_EQ(report.kind, FieldReport::textRead);
  EXPECT_EQ(report.text, L"read by the shortcut");
  EXPECT_TRUE(report.field == fieldOf(target->edit));
  EXPECT_TRUE(report.executable.empty());
}

TEST_F(FieldButtonWindow, AReportThatCannotBePostedIsFreedAndUnclaimedOnesGoWithTheTracker) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"never delivered");
  ASSERT_TRUE(target->bringForward());
  {
    // A main window that is gone: every post fails.
    win::UniqueWindow gone(::CreateWindowExW(0, kMainClass, L"gone", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                             nullptr, ::GetModuleHandleW(nullptr), nullptr));
    // The handle value is kept after its window is destroyed, so PostMessage has an invalid
    // target.
    HWND goneHandle = gone.get();
    gone.reset();
    std::unique_ptr<TrackingFieldButton> tracker = makeTracker(goneHandle);
    // Still accepted, because the failure comes later, when the finished report is posted.
    ASSERT_TRUE(tracker->requestCapture(target->window));
    // A failed post gives no signal, and the count below is 0 at the start as well, so there is
    // nothing to wait for except time.
    waitFor([] { return false; }, 500ms);
    EXPECT_EQ(tracker->unclaimedReports(), 0u);
  }
  // Posted but never claimed: the tracker holds it until it ends.
  std::unique_ptr<TrackingFieldButton> tracker = makeTracker(mainWindow());
  // The log's tracker pointer is left null here, so the window procedure records the report but
  // does not claim it.
  ASSERT_TRUE(tracker->requestCapture(target->window));
  ASSERT_TRUE(waitFor([&] { return tracker->unclaimedReports() == 1; }));
  ASSERT_TRUE(waitFor([] { return mainLog().reports.size() == 1; }));
  EXPECT_EQ(mainLog().reportsHandled, std::vector<bool>{}) << "nobody claims here";
  tracker.reset();
}

TEST_F(FieldButtonWindow, WithoutUiAutomationThereIsNoButtonAndCaptureRequestsFail) {
  // The production factory: Wine 8 registers no UI Automation client.
  TrackingFieldButton tracker(mainWindow());
  EXPECT_EQ(tracker.buttonWindow(), nullptr);
  // The desktop window always exists, so the refusal comes from the missing automation and not
  // from a bad handle.
  EXPECT_FALSE(tracker.requestCapture(::GetDesktopWindow()));
  tracker.setEnabled(true);
  RECT field{}, button{};
  EXPECT_FALSE(tracker.fieldRectFor(::GetForegroundWindow(), field, button));
}

// The desktop integration with the real tracker in a main window of this
// process, the app's end of "tolvik/desktop" recording what the host sends.
class FieldButtonDesktop : public FieldButtonWindow {
 protected:
  void start(bool realPopup) {
    // Installed before the integration is built, so calls it makes to the app from its constructor
    // are recorded too.
    app_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
      appCalls.push_back({call.method, call.arguments});
      result->success();
    });
    DesktopIntegration::Parts parts;
    if (!realPopup) {
      parts.popup = [this](PopupWindow::Delegate&) { return std::make_unique<desktop_testing::RecordingPopup>(popup); };
    }
    parts.fieldButton = [](HWND main) { return makeTracker(main); };
    // The integration takes a reference to it, so it is created first here and freed last in
    // TearDown.
    background = std::make_unique<BackgroundOwner>(mainWindow(), BackgroundOwner::Actions{});
    integration = std::make_unique<DesktopIntegration>(mainWindow(), messenger_.host(), *background, std::move(parts));
    mainLog().integration = integration.get();
  }
  void TearDown() override {
    mainLog().integration = nullptr;
    integration.reset();
    background.reset();
    FieldButtonWindow::TearDown();
  }
  // Needs start() to have run: the cast succeeds because start() installs what makeTracker()
  // returns.
  TrackingFieldButton& tracker() { return *dynamic_cast<TrackingFieldButton*>(integration->fieldButton()); }

  // An encoded call from the app's side, answered.
  MethodResult call(std::string_view method, EncodableValue arguments) {
    std::optional<MethodResult> reply;
    app_.invokeMethod(method, arguments, [&](MethodResult r) { reply = std::move(r); });
    // The reply travels through the message loop, so the loop runs here until it comes. After 10 s
    // the result is an error, which fails a comparison with success().
    if (!loop.runUntil([&] { return reply.has_value(); }, 10s)) return MethodResult::error("no_reply", std::string());
    return *reply;
  }

  // Declared before messenger_ and app_, which are built on it: members are constructed in this
  // order and destroyed in reverse.
  Win32Loop loop;
  desktop_testing::PopupRecord popup;
  std::vector<desktop_testing::AppCall> appCalls;
  std::unique_ptr<BackgroundOwner> background;
  std::unique_ptr<DesktopIntegration> integration;
  InProcessMessenger messenger_{loop};
  MethodChannel app_{kDesktopChannelName, messenger_.app()};
};

TEST_F(FieldButtonDesktop, AReportMessageForgedByAnotherProcessIsRefused) {
  start(false);
  // An address in this process that a careless receiver would read.
  auto bait = std::make_unique<FieldReport>();
  bait->kind = FieldReport::textRead;
  bait->text = L"forged";
  // Both numbers are written in decimal, because forgeReport() reads them in base 10.
  std::wstring arguments = kForgeRole + std::to_wstring(reinterpret_cast<std::uintptr_t>(mainWindow())) + L"," +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(bait.get()));
  std::optional<ChildProcess> forger = ChildProcess::start(besideTestProgram(L"host_field_button_test.exe"), arguments);
  ASSERT_TRUE(forger);
  // Exit code 0 means PostMessage succeeded. The message stays queued here after the sender has
  // ended, so waiting for the exit first loses nothing.
  EXPECT_EQ(forger->waitForExit(), 0u);
  ASSERT_TRUE(waitFor([] { return !mainLog().reports.empty(); })) << "the forged message never arrived";
  // Exactly one entry, false: the integration saw the message and passed it on to the default
  // procedure.
  EXPECT_EQ(mainLog().reportsHandled, std::vector<bool>{false});
  EXPECT_TRUE(popup.opens.empty());
  EXPECT_EQ(bait->text, L"forged") << "the host took over memory that was not a report";
}

TEST_F(FieldButtonDesktop, TheDesktopChannelsSettingsDriveTheButton) {
  start(false);
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->bringForward());
  HWND button = tracker().buttonWindow();
  ASSERT_NE(button, nullptr);
  RECT expected = expectedButton(target->edit);

  using desktop_testing::args;
  ASSERT_EQ(
      call("setFieldButton",
           args({{"enabled", true}, {"color", std::int64_t{0xFF123456}}, {"icon", "bubble"}, {"animation", "off"}})),
      MethodResult::success());
  ASSERT_TRUE(shownAt(button, expected));
  // Animation off: at full opacity, in the app's colour, and no frames
  // after that.
  ASSERT_TRUE(waitFor([&] {
    TrackingFieldButton::PaintRecord paint = tracker().lastPaint();
    // 0xFF123456 drops its top byte and splits into 0x12, 0x34 and 0x56; "bubble" is icon 3 and
    // "off" is animation 0. The count rules out a record from before the first paint.
    return paint.count > 0 && paint.frame.style == ButtonStyle{0x12, 0x34, 0x56, 3, 0};
  }));
  TrackingFieldButton::PaintRecord paint = tracker().lastPaint();
  EXPECT_EQ(paint.opacity, 255);
  EXPECT_EQ(paint.frame.appear, 1);
  waitFor([] { return false; }, 200ms);
  EXPECT_EQ(tracker().lastPaint().count, paint.count) << "animation frames with the animation off";

  // The target program excluded: the button goes.
  ASSERT_EQ(call("setAllowedApps", args({{"everywhere", true}, {"apps", EncodableList{"SORVANE_TARGET.EXE"}}})),
            MethodResult::success());
  // The name was sent in capitals, while the settings hold lower-case names, so this also covers
  // the conversion.
  EXPECT_TRUE(waitFor([&] { return !::IsWindowVisible(button); }));
  // Only selected programs, and it is one of them: back.
  ASSERT_EQ(call("setAllowedApps", args({{"everywhere", false}, {"apps", EncodableList{"sorvane_target.exe"}}})),
            MethodResult::success());
  EXPECT_TRUE(shownAt(button, expected));
  // Turned off in the settings, which also hides the popup.
  ASSERT_EQ(call("setFieldButton", args({{"enabled", false}})), MethodResult::success());
  EXPECT_TRUE(waitFor([&] { return !::IsWindowVisible(button); }));
  // One entry in all: turning the button off hid the popup, and the two changes of the program
  // list did not.
  EXPECT_EQ(popup.hides, std::vector<bool>{true});
}

// The whole path: the user clicks the button beside the target's field; the
// popup host process (this program again) gets the field's text.
TEST_F(FieldButtonDesktop, AClickOpensThePopupWithTheFieldsText) {
  start(true);
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"this are the field's text");
  ASSERT_TRUE(target->bringForward());
  tracker().setEnabled(true);
  HWND button = tracker().buttonWindow();
  ASSERT_NE(button, nullptr);
  RECT expected = expectedButton(target->edit);
  ASSERT_TRUE(shownAt(button, expected));
  ASSERT_TRUE(waitFor([&] { return tracker().lastPaint().opacity == 255; }));

  moveMouseTo(centreOf(expected));
  // The first sign of hover is enough here, as it proves the pointer has reached the button.
  ASSERT_TRUE(waitFor([&] { return tracker().lastPaint().frame.hover > 0; }));
  mouseButton(true);
  // Follows the press without a wait: a click shorter than the press animation has to count as
  // well.
  mouseButton(false);

  // Points into appCalls, so no further app call may be let in before its last use below; nothing
  // after the wait handles messages until then.
  const EncodableValue* report = nullptr;
  ASSERT_TRUE(waitFor(
      [&] {
        // The card sends the "open" request back as history and the integration forwards it as
        // "addHistory", so finding it proves the whole round trip through the second process.
        for (const desktop_testing::AppCall& call : appCalls) {
          const EncodableValue* entry = call.method == "addHistory" ? call.arguments.find("entry") : nullptr;
          if (entry && (report = entry->find("report"))) return true;
        }
        return false;
      },
      60s))
      << "the popup card never opened";
  const EncodableValue* status = report->find("status");
  const EncodableValue* text = report->find("text");
  const EncodableValue* via = report->find("via");
  const EncodableValue* appName = report->find("appName");
  ASSERT_TRUE(status && text && via && appName);
  EXPECT_EQ(*status->asString(), "captured");
  EXPECT_EQ(*text->asString(), "this are the field's text");
  EXPECT_EQ(*via->asString(), "button");
  EXPECT_EQ(*appName->asString(), "sorvane_target");
  EXPECT_EQ(integration->popupTargetWindow(), target->window);
  moveMouseTo({5, 5});
}

int forgeReport(const wchar_t* arguments) {
  wchar_t* rest = nullptr;
  // wcstoull stops at the first character that is no digit and leaves `rest` there. For
  // "1234,5678" that is the comma, which the next line skips; without a comma it reads on from the
  // same spot.
  auto window = static_cast<std::uintptr_t>(std::wcstoull(arguments, &rest, 10));
  auto lparam = static_cast<std::uintptr_t>(std::wcstoull(rest + (*rest == L',' ? 1 : 0), nullptr, 10));
  // Becomes the process's exit code, which the test compares with 0.
  return ::PostMessageW(reinterpret_cast<HWND>(window), kFieldReportMessage, 0, static_cast<LPARAM>(lparam)) ? 0 : 1;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  sorvane::testing_support::failOnCrash();
  const wchar_t* commandLine = ::GetCommandLineW();
  // Zero means the switch is absent. Both child roles are handled before gtest starts, otherwise a
  // child would run the tests again.
  if (std::uint64_t link = sorvane::popupHostWindowSwitch(commandLine)) {
    return sorvane::runPopupProcess(link, sorvane::reportingCard());
  }
  if (const wchar_t* role = std::wcsstr(commandLine, sorvane::kForgeRole)) {
    return sorvane::forgeReport(role + std::wcslen(sorvane::kForgeRole));
  }
  testing::InitGoogleTest(&argc, argv);
  // An exception in a task that nobody awaits would have no test to fail; this turns it into a
  // failure of the running one.
  sorvane::setUnhandledTaskFailureHandler([](std::exception_ptr) { ADD_FAILURE() << "unhandled task failure"; });
  return RUN_ALL_TESTS();
}
