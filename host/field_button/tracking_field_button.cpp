/*
 * Runs the button window, its message loop and its FieldTracker on one dedicated thread, while the
 * owner calls in from another. Settings go in by writing shared_ and then posting a message that
 * makes the tracker act on them; mouse input, timers and window events reach the tracker through
 * the same loop. Reports go out the other way: postReport stores one in posted_ and posts only its
 * key, and claimReport takes it out. reportsMutex_ guards that map and paintMutex_ the last paint
 * record. The destructor closes the window, joins the thread and wipes unclaimed text.
 */
#include "host/field_button/tracking_field_button.h"

#include <objbase.h>

#include <chrono>
#include <cstring>
#include <future>
#include <utility>

#include "base/secure_buffer.h"
#include "base/win32_handles.h"
#include "host/field_button/field_tracker.h"
#include "host/field_button/ui_automation_win.h"
#include "host/field_button/win32_desktop_view.h"

namespace sorvane {

namespace {

constexpr UINT kSettingsChanged = WM_APP + 1;
constexpr UINT kStyleChanged = WM_APP + 2;
constexpr UINT kCaptureRequest = WM_APP + 3;

RECT toRect(const ScreenRect& r) { return {r.left, r.top, r.right, r.bottom}; }

ButtonStyle toStyle(const FieldButtonLook& look) {
  return {look.red, look.green, look.blue, look.icon, look.animation};
}

// Overwrites the field's text before its memory is freed; the other strings are freed as they are.
// A null report is accepted, which postReport relies on when it finds nothing to take back.
void wipeAndFree(std::unique_ptr<FieldReport>& report) {
  if (!report) return;
  wipe(report->text);
  report.reset();
}

}  // namespace

// Everything the button thread owns: the tracker, its view of the desktop
// and the window it draws into.
class TrackingFieldButton::ButtonThread final : public ButtonWindowPort {
 public:
  ButtonThread(TrackingFieldButton& owner, HWND window, Automation* automation)
      : owner_(owner), window_(window), tracker_(owner.shared_, view_, automation, *this) {}

  FieldTracker& tracker() { return tracker_; }

  // The user data is null while CreateWindowExW sends its first messages and again once run has
  // cleared it, so those messages get the default handling.
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    auto* self = reinterpret_cast<ButtonThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    try {
      if (std::optional<LRESULT> result = self->handle(message, wparam, lparam)) return *result;
    } catch (...) {
      // Nothing may cross the window procedure; the button stays as it was.
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  static void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND, LONG, LONG, DWORD, DWORD) noexcept {
    // Out-of-context hooks are called on the thread that installed them.
    ButtonThread* self = current();
    if (!self) return;
    try {
      switch (event) {
        case EVENT_SYSTEM_FOREGROUND:
          self->tracker_.onWinEvent(FieldTracker::Event::foregroundChanged);
          break;
        // The matching end events lie in the same hooked range and arrive as other below, as do
        // focus changes.
        case EVENT_SYSTEM_MOVESIZESTART:
        case EVENT_SYSTEM_DRAGDROPSTART:
        case EVENT_SYSTEM_SWITCHSTART:
        case EVENT_SYSTEM_MINIMIZESTART:
          self->tracker_.onWinEvent(FieldTracker::Event::stopShowing);
          break;
        default:
          self->tracker_.onWinEvent(FieldTracker::Event::other);
          break;
      }
    } catch (...) {
    }
  }

  // A WinEvent callback gets no user data, so it finds its object here. run sets the pointer
  // before it installs the hooks and clears it after removing them.
  static ButtonThread*& current() {
    thread_local ButtonThread* instance = nullptr;
    return instance;
  }

  // ButtonWindowPort.
  void setTimer(unsigned id, unsigned milliseconds) override { ::SetTimer(window_, id, milliseconds, nullptr); }
  void killTimer(unsigned id) override { ::KillTimer(window_, id); }
  void placeWindow(const ScreenRect& rect) override {
    // Kept because paint passes a position to UpdateLayeredWindow as well; painting with an old
    // value would move the window back.
    placed_ = rect;
    ::SetWindowPos(window_, HWND_TOPMOST, rect.left, rect.top, rect.width(), rect.height(),
                   SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  void hideWindow() override { ::ShowWindow(window_, SW_HIDE); }
  void paint(const ButtonFrame& frame, std::uint8_t opacity) override;
  void captureMouse() override { ::SetCapture(window_); }
  void releaseMouse() override {
    // Another window of this thread may hold the capture by now, and that one must keep it.
    // ReleaseCapture sends WM_CAPTURECHANGED at once, so the tracker's onCaptureChanged runs
    // inside its own call to this method.
    if (::GetCapture() == window_) ::ReleaseCapture();
  }
  // One WM_MOUSELEAVE uses the request up, so it has to be made again after each leave.
  void trackMouseLeave() override {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window_;
    ::TrackMouseEvent(&track);
  }
  bool postReport(TrackerReport&& report) override;
  void announceShown() override { ::PostMessageW(owner_.mainWindow_, kFieldButtonShownMessage, 0, 0); }

 private:
  // An empty result passes the message on to DefWindowProcW; any value, 0 included, ends its
  // handling.
  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        // TRUE keeps DefWindowProcW from setting the cursor again.
        return TRUE;
      case WM_MOUSEACTIVATE:
        // The focus stays in the other application.
        return MA_NOACTIVATE;
      case WM_MOUSEMOVE:
        tracker_.onMouseMove();
        return 0;
      case WM_LBUTTONDOWN:
        tracker_.onButtonDown();
        return 0;
      case WM_LBUTTONUP: {
        RECT client{};
        ::GetClientRect(window_, &client);
        // With the mouse captured, the button can be released left of or above the window. An x of
        // -5 arrives as 65531 in the low word, and the cast to short turns it back into -5 before
        // PtInRect sees it.
        POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        tracker_.onButtonUp(::PtInRect(&client, point) != FALSE);
        return 0;
      }
      case WM_CAPTURECHANGED:
        tracker_.onCaptureChanged();
        return 0;
      case WM_MOUSELEAVE:
        tracker_.onMouseLeave();
        return 0;
      case WM_TIMER:
        tracker_.onTimer(static_cast<unsigned>(wparam));
        return 0;
      case kSettingsChanged:
        tracker_.evaluate();
        return 0;
      case kStyleChanged:
        tracker_.onStyleChanged();
        return 0;
      case kCaptureRequest:
        tracker_.onCaptureRequest(static_cast<WindowId>(wparam));
        return 0;
      // A window can be destroyed only by the thread that created it, so the destructor posts
      // WM_CLOSE. DestroyWindow then sends WM_DESTROY, whose quit message ends the loop in run.
      case WM_CLOSE:
        ::DestroyWindow(window_);
        return 0;
      case WM_DESTROY:
        for (unsigned id : {kEvaluateTimer, kFollowTimer, kAnimationTimer, kDelayedHideTimer}) ::KillTimer(window_, id);
        ::PostQuitMessage(0);
        return 0;
      default:
        return std::nullopt;
    }
  }

  TrackingFieldButton& owner_;
  HWND window_;
  // Declared before tracker_, which is given a reference to it, so it is built first and destroyed
  // after it.
  Win32DesktopView view_;
  FieldTracker tracker_;
  ScreenRect placed_;
  std::vector<std::uint32_t> pixels_;
};

void TrackingFieldButton::ButtonThread::paint(const ButtonFrame& frame, std::uint8_t opacity) {
  paintButton(frame, pixels_);
  if (pixels_.empty()) return;
  const int side = frame.side;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = ::GetDC(nullptr);
  if (!screen) return;
  {
    win::UniqueMemoryDc memory(::CreateCompatibleDC(screen));
    void* bits = nullptr;
    win::UniqueBitmap bitmap(::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (memory && bitmap && bits) {
      // Rows of 32-bit pixels need no padding, so one copy fills the bitmap: a side of 32 takes 32
      // * 32 * 4 = 4096 bytes. pixels_ must not hold more than side * side values.
      std::memcpy(bits, pixels_.data(), pixels_.size() * sizeof(std::uint32_t));
      // The previous bitmap is selected again below, because a bitmap cannot be deleted while a
      // device context holds it.
      HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
      POINT position{placed_.left, placed_.top};
      SIZE size{side, side};
      POINT origin{0, 0};
      // The opacity scales the whole picture on top of each pixel's own alpha. AC_SRC_ALPHA
      // expects colours already multiplied by alpha: red 200 at alpha 128 is stored as 100.
      BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
      ::UpdateLayeredWindow(window_, screen, &position, &size, memory.get(), &origin, 0, &blend, ULW_ALPHA);
      ::SelectObject(memory.get(), previous);
    }
  }
  ::ReleaseDC(nullptr, screen);
  // Paints that returned early above are not recorded. One whose bitmap could not be made still
  // is, so the record tells what was asked for, not what reached the screen.
  std::lock_guard lock(owner_.paintMutex_);
  ++owner_.lastPaint_.count;
  owner_.lastPaint_.frame = frame;
  owner_.lastPaint_.opacity = opacity;
}

// Moves the strings out of the given report even when it returns false; in that case the text has
// been wiped. The map owns the report while its message is under way, so a message that is never
// handled does not leak it.
bool TrackingFieldButton::ButtonThread::postReport(TrackerReport&& from) {
  auto report = std::make_unique<FieldReport>();
  report->kind = from.kind;
  report->isSelection = from.isSelection;
  report->preferAbove = from.preferAbove;
  report->isShortcutReply = from.isShortcutReply;
  report->text = std::move(from.text);
  report->window = reinterpret_cast<HWND>(from.window);
  report->executable = std::move(from.executable);
  report->name = std::move(from.name);
  report->field = toRect(from.field);
  report->button = toRect(from.button);
  auto key = reinterpret_cast<std::uintptr_t>(report.get());
  {
    std::lock_guard lock(owner_.reportsMutex_);
    // Stored before the post, since the main thread may claim the report before PostMessageW
    // returns.
    owner_.posted_[key] = std::move(report);
  }
  if (::PostMessageW(owner_.mainWindow_, kFieldReportMessage, 0, static_cast<LPARAM>(key))) return true;
  std::unique_ptr<FieldReport> unsent;
  {
    std::lock_guard lock(owner_.reportsMutex_);
    if (auto node = owner_.posted_.extract(key)) unsent = std::move(node.mapped());
  }
  wipeAndFree(unsent);
  return false;
}

// ------------------------------------------------------------ main thread

TrackingFieldButton::TrackingFieldButton(HWND mainWindow, AutomationFactory automation) : mainWindow_(mainWindow) {
  if (!automation) automation = createUiAutomation;
  auto ready = std::make_shared<std::promise<void>>();
  // Shared because both the constructor and the destructor wait on it.
  started_ = ready->get_future().share();
  thread_ = std::thread([this, automation = std::move(automation), ready]() mutable {
    auto signal = std::make_shared<std::once_flag>();
    // run signals when its window is ready or could not be made, and the thread signals again at
    // the end in case run threw first. A second set_value would throw, hence the once_flag.
    auto readyOnce = [ready, signal] { std::call_once(*signal, [&] { ready->set_value(); }); };
    try {
      run(std::move(automation), readyOnce);
    } catch (...) {
      // Nothing may leave the thread; without its window there is no button.
    }
    readyOnce();
  });
  // After five seconds the constructor returns anyway. Until window_ is set, the setters only
  // store their values and requestCapture returns false.
  started_.wait_for(std::chrono::milliseconds(5000));
}

TrackingFieldButton::~TrackingFieldButton() {
  // A thread slower than the constructor's wait has its window by now.
  started_.wait();
  // Without the wait above, window_ could still be null here; no WM_CLOSE would be posted and the
  // join would never return.
  if (HWND window = window_.load()) ::PostMessageW(window, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(reportsMutex_);
  for (auto& [key, report] : posted_) wipeAndFree(report);
  posted_.clear();
}

void TrackingFieldButton::run(AutomationFactory makeAutomation, std::function<void()> ready) {
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Rectangles from UI Automation and the window's place are physical pixels.
  ::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Created after COM is initialised on this thread and reset before CoUninitialize. If the
  // factory gives null, no window is made and there is no button.
  std::unique_ptr<Automation> automation = makeAutomation();

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &ButtonThread::windowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_HAND);
  wc.lpszClassName = kFieldButtonClass;
  // A second tracker in the process finds the class registered already.
  ATOM atom = ::RegisterClassExW(&wc);

  HWND window = nullptr;
  if (automation) {
    // Created hidden and 1 by 1; placeWindow gives it its size and shows it. The layered style is
    // what UpdateLayeredWindow needs, and the tool window style keeps it off the taskbar.
    window = ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kFieldButtonClass,
                               kFieldButtonTitle, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
  }
  if (window) {
    // Lives on this stack for as long as the loop runs. The window's user data and current() point
    // to it, so neither may be used after this block.
    ButtonThread state(*this, window, automation.get());
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ButtonThread::current() = &state;
    // Unlike the two hooks below, this one does not skip the own process, so the tracker also
    // hears when one of the program's own windows comes to the front.
    win::UniqueWinEventHook foreground(::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                                         &ButtonThread::onWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT));
    win::UniqueWinEventHook system(::SetWinEventHook(EVENT_SYSTEM_MOVESIZESTART, EVENT_SYSTEM_MINIMIZEEND, nullptr,
                                                     &ButtonThread::onWinEvent, 0, 0,
                                                     WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
    win::UniqueWinEventHook focus(::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr,
                                                    &ButtonThread::onWinEvent, 0, 0,
                                                    WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
    // Set only after the user data and the hooks, so a message posted through window_ finds its
    // handler. It comes before ready, so whoever waited on started_ sees the window.
    window_ = window;
    ready();
    MSG msg;
    // GetMessageW gives 0 for the quit message and -1 on an error; both end the loop.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    window_ = nullptr;
    focus.reset();
    system.reset();
    foreground.reset();
    ButtonThread::current() = nullptr;
    // Called while the automation object, which the tracker holds as a plain pointer, still exists
    // and COM is still initialised.
    state.tracker().release();
    // After WM_CLOSE the window is already gone; this serves a loop that ended in another way.
    // Clearing the user data first keeps the last messages away from state.
    if (::IsWindow(window)) {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      ::DestroyWindow(window);
    }
  } else {
    ready();
  }
  automation.reset();
  // atom is 0 when the class was registered already, so only the run that registered it
  // unregisters it.
  if (atom) ::UnregisterClassW(kFieldButtonClass, instance);
  if (SUCCEEDED(com)) ::CoUninitialize();
}

// The value is stored before the post, so the button thread finds it when the message arrives.
void TrackingFieldButton::setEnabled(bool enabled) {
  shared_.setEnabled(enabled);
  if (HWND window = window_.load()) ::PostMessageW(window, kSettingsChanged, 0, 0);
}

void TrackingFieldButton::setScope(bool everywhere, std::set<std::wstring> executables) {
  shared_.setScope(everywhere, std::move(executables));
  if (HWND window = window_.load()) ::PostMessageW(window, kSettingsChanged, 0, 0);
}

void TrackingFieldButton::setStyle(const FieldButtonLook& look) {
  shared_.setStyle(toStyle(look));
  if (HWND window = window_.load()) ::PostMessageW(window, kStyleChanged, 0, 0);
}

// Answers from the shared values without waiting for the button thread. On false, field and button
// are left untouched.
bool TrackingFieldButton::fieldRectFor(HWND window, RECT& field, RECT& button) {
  ScreenRect f, b;
  if (!shared_.fieldRectFor(reinterpret_cast<WindowId>(window), f, b)) return false;
  field = toRect(f);
  button = toRect(b);
  return true;
}

// True means only that the request was queued; the tracker handles it later on the button thread.
bool TrackingFieldButton::requestCapture(HWND window) {
  HWND button = window_.load();
  return button && ::PostMessageW(button, kCaptureRequest, reinterpret_cast<WPARAM>(window), 0);
}

// The value is looked up and not dereferenced, so an unknown key or one already claimed gives
// null. The caller owns the report from here on, and with it the wiping of its text.
std::unique_ptr<FieldReport> TrackingFieldButton::claimReport(LPARAM lparam) {
  std::lock_guard lock(reportsMutex_);
  auto node = posted_.extract(static_cast<std::uintptr_t>(lparam));
  return node ? std::move(node.mapped()) : nullptr;
}

TrackingFieldButton::PaintRecord TrackingFieldButton::lastPaint() const {
  std::lock_guard lock(paintMutex_);
  return lastPaint_;
}

// Includes a report that is stored but whose message is still being posted.
std::size_t TrackingFieldButton::unclaimedReports() const {
  std::lock_guard lock(reportsMutex_);
  return posted_.size();
}

}  // namespace sorvane
