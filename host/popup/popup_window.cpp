/*
 * Shows the suggestion card: window, engine view and method channel are made together on the first
 * open, and from then on the card drives most of what happens. An open request is sent to the
 * card, or held until the card reports that it is ready; the card's show call then brings a
 * height, and the window appears once a frame is drawn or a timer runs out. Frame callbacks carry
 * the value generation_ had when they were set, so one from an abandoned show does nothing. Losing
 * activation, or a foreground window elsewhere, hides the card again.
 */
#include "host/popup/popup_window.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/channels/popup_channel_contract.h"
#include "host/channels/credentials_channel.h"
#include "host/desktop/app_identity.h"
#include "host/popup/popup_ipc_window.h"

namespace sorvane {
namespace {

// Not in every SDK's dwmapi.h; the values are fixed by Windows.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr DWORD kDwmWindowCornerPreference = 33;
constexpr DWORD kDwmCornerRound = 2;
// A cloaked window is shown and drawn but not seen; Wine 8 ignores it.
constexpr DWORD kDwmCloak = 13;

// Rounds to the nearest pixel instead of cutting off: 8 logical pixels at scale 1.2 are 9.6, so
// 10.
int scaled(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// Any number the codec carries: 64-bit float, 32- or 64-bit integer.
std::optional<double> number(const EncodableValue* value) {
  if (!value) return std::nullopt;
  if (std::optional<double> d = value->asDouble()) return d;
  if (std::optional<std::int64_t> i = value->asInt64()) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace

double clampPopupHeight(double height) {
  // NaN compares false with both bounds, so std::clamp would hand it back and it would reach
  // lround. Infinities need no such check: they clamp to 80 or 560.
  if (std::isnan(height)) return kPopupMinHeight;
  return std::clamp(height, kPopupMinHeight, kPopupMaxHeight);
}

// Lines the card's right edge up with the field's and puts it below or above. At scale 1 with
// height 240, a field with right 900, top 500 and bottom 530 in a 1920 by 1080 work area gives x =
// 900 - 440 = 460 and y = 530 + 8 = 538, or y = 500 - 8 - 240 = 252 when above is preferred.
RECT placePopup(const PopupPlacementInput& in) {
  const int width = scaled(kPopupCardWidth, in.scale);
  const int height = scaled(in.height, in.scale);
  const int margin = scaled(kPopupMargin, in.scale);
  const RECT& work = in.workArea;

  const int minX = work.left + margin;
  const int maxX = work.right - margin - width;
  const int wantedX = in.field.right - width;
  // std::clamp needs low <= high. In a work area 400 wide, maxX is 400 - 8 - 440 = -48, below minX
  // = 8, so the card is pinned to the left margin.
  const int x = maxX < minX ? minX : std::clamp(wantedX, minX, maxX);

  const int above = in.field.top - margin - height;
  const int below = in.field.bottom + margin;
  const int minY = work.top + margin;
  const int maxY = work.bottom - margin - height;
  int y;
  if (in.preferAbove && above >= minY) {
    y = above;
  } else if (below + height <= work.bottom - margin) {
    y = below;
  } else if (above >= minY) {
    y = above;
  } else {
    // Neither side of the field has room, as with a field from 50 to 580 in a work area 600 high.
    // With the button's top at 540 and a card 240 high, y is 540 - 8 - 240 = 292, over the field
    // but clear of the button.
    int nearButton = in.button.top - margin - height;
    if (nearButton < minY) nearButton = in.button.bottom + margin;
    y = maxY < minY ? minY : std::clamp(nearButton, minY, maxY);
  }
  return {x, y, x + width, y + height};
}

PopupWindow::PopupWindow(Delegate& delegate, EntryPointLookup lookup, EngineViewFactory createView)
    : delegate_(delegate), lookup_(std::move(lookup)), createView_(std::move(createView)) {}

PopupWindow::~PopupWindow() {
  *alive_ = false;
  // The handler and both channels go before the engine, whose messenger they were built on.
  if (channel_) channel_->setMethodCallHandler(nullptr);
  channel_.reset();
  credentials_.reset();
  engine_.reset();
  // Destroying the window still sends it messages; with the pointer cleared, windowProc gives them
  // to the default procedure instead of this half-destroyed object.
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  window_.reset();
  if (classRegistered_) ::UnregisterClassW(kPopupWindowClass, ::GetModuleHandleW(nullptr));
  dropPending();
}

void PopupWindow::dropPending() {
  if (!pending_) return;
  // wipeStrings takes an EncodableValue, so the map is moved into one; a copy would leave the
  // original strings unwiped.
  EncodableValue request(std::move(*pending_));
  wipeStrings(request);
  pending_.reset();
}

bool PopupWindow::create() {
  if (window_) return engine_ != nullptr;

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!classRegistered_) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PopupWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kPopupWindowClass;
    classRegistered_ = ::RegisterClassExW(&windowClass) != 0;
    // A class that is already registered will do, but classRegistered_ stays false, so the
    // destructor does not unregister it.
    if (!classRegistered_ && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  // The window starts hidden with its size in logical pixels; place() sets the real size and
  // position. Messages sent during this call reach handleMessage while window_ and engine_ are
  // still empty, so its handlers must allow for both.
  window_.reset(::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupWindowClass, L"Sorvane",
                                  WS_POPUP | WS_THICKFRAME, 0, 0, kPopupCardWidth, static_cast<int>(height_), nullptr,
                                  nullptr, instance, this));
  if (!window_) return false;

  DWORD corners = kDwmCornerRound;
  // Refused where there is no such attribute; square corners then.
  ::DwmSetWindowAttribute(window_.get(), kDwmWindowCornerPreference, &corners, sizeof corners);

  EngineProject project;
  project.assetsPath = L"data\\assets";
  project.icuDataPath = L"data\\icudtl.dat";
  project.appLibraryPath = L"data\\app.so";
  project.entryPoint = "popupMain";
  if (createView_) engine_ = createView_(window_.get(), kPopupCardWidth, static_cast<int>(height_), project, lookup_);
  if (!engine_ || !engine_->nativeWindow()) {
    engine_.reset();
    return false;
  }
  credentials_ = std::make_unique<CredentialsChannel>(engine_->messenger());
  channel_ = std::make_unique<MethodChannel>(kPopupChannelName, engine_->messenger());
  // The handler keeps its own reference to the flag, so it can tell that this object is gone
  // without touching it.
  std::shared_ptr<bool> alive = alive_;
  channel_->setMethodCallHandler([this, alive](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
    if (*alive) handleCall(call, std::move(result));
  });
  ::SetParent(engine_->nativeWindow(), window_.get());
  resizeView();
  return true;
}

void PopupWindow::resizeView() {
  if (!window_ || !engine_) return;
  RECT client{};
  ::GetClientRect(window_.get(), &client);
  ::MoveWindow(engine_->nativeWindow(), 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

// Takes the arguments by value so that it has its own to wipe after the call, even when there is
// no channel.
void PopupWindow::callCard(const char* method, EncodableValue arguments) {
  if (channel_) channel_->invokeMethod(method, arguments);
  // Requests carry the captured text.
  wipeStrings(arguments);
}

void PopupWindow::stopTimer(UINT_PTR id) {
  if (window_) ::KillTimer(window_.get(), id);
}

void PopupWindow::setCloaked(bool cloaked) {
  // Unchanged states return early, so callers can uncloak without checking first.
  if (!window_ || cloaked_ == cloaked) return;
  cloaked_ = cloaked;
  BOOL value = cloaked ? TRUE : FALSE;
  ::DwmSetWindowAttribute(window_.get(), kDwmCloak, &value, sizeof value);
}

// Only hands the request over; the window appears when the card calls show. The rectangles and
// target are kept because later place(), dismiss and timer steps use them.
void PopupWindow::open(EncodableMap request, const RECT& field, const RECT& button, HWND target, bool preferAbove) {
  field_ = field;
  button_ = button;
  target_ = target;
  preferAbove_ = preferAbove;
  // Without a window or an engine the request is dropped; the main
  // process's next open tries again.
  if (!create()) return;
  if (engineReady_) {
    callCard(popup_channel::kOpen, EncodableValue(std::move(request)));
  } else {
    // Only the newest request waits: of two opens before the card is ready, the first is wiped and
    // the second sent.
    dropPending();
    pending_ = std::move(request);
  }
}

void PopupWindow::place() {
  if (!window_) return;
  PopupPlacementInput input;
  input.field = field_;
  input.button = button_;
  input.scale = monitorScale(button_);
  input.height = height_;
  input.preferAbove = preferAbove_;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetMonitorInfoW(::MonitorFromRect(&field_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    input.workArea = monitor.rcWork;
  }
  RECT card = placePopup(input);
  ::SetWindowPos(window_.get(), HWND_TOPMOST, card.left, card.top, card.right - card.left, card.bottom - card.top,
                 SWP_NOACTIVATE);
  if (engine_) engine_->forceRedraw();
}

void PopupWindow::show() {
  shown_ = true;
  // IsWindowVisible is also true for a cloaked window, so cloaked_ must be tested too, or a second
  // show during the wait would never reach the steps that uncloak it.
  if (::IsWindowVisible(window_.get()) && !cloaked_) {
    place();
    ::SetForegroundWindow(window_.get());
    ::SetTimer(window_.get(), kPopupFocusTimer, kPopupFocusTimerMs, nullptr);
    return;
  }
  // Makes the callback of an earlier, unfinished show stale.
  ++generation_;
  stopTimer(kPopupShowTimer);
  const unsigned generation = generation_;
  // Placed before the frame is requested, so that it is drawn at the final size.
  place();
  if (engine_) {
    std::shared_ptr<bool> alive = alive_;
    engine_->setNextFrameCallback([this, alive, generation] {
      if (*alive) showNow(generation);
    });
    // An engine that draws only on screen gets the window shown, cloaked,
    // so that its next frame comes; the window is uncloaked with it.
    if (engine_->drawsOnlyWhenShown()) {
      setCloaked(true);
      ::SetWindowPos(window_.get(), HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    // Prompts the frame the callback waits for. If none comes, the timer set below shows the
    // window after 400 ms anyway.
    engine_->forceRedraw();
  }
  ::SetTimer(window_.get(), kPopupShowTimer, kPopupShowTimerMs, nullptr);
}

// Reached from the frame callback or the timer, whichever is first. If show() left the counter at
// 5, the first frame passes 5 and raises it to 6, and a later call with 5 returns at once.
void PopupWindow::showNow(unsigned generation) {
  if (generation != generation_ || !window_) return;
  ++generation_;
  stopTimer(kPopupShowTimer);
  // KillTimer does not remove a WM_TIMER already queued, and that message passes the current
  // generation, so a card hidden meanwhile is stopped only here.
  if (!shown_) return;
  setCloaked(false);
  ::SetWindowPos(window_.get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ::SetForegroundWindow(window_.get());
  ::SetTimer(window_.get(), kPopupFocusTimer, kPopupFocusTimerMs, nullptr);
}

void PopupWindow::hide(bool notify) {
  if (!window_) return;
  ++generation_;
  stopTimer(kPopupFocusTimer);
  stopTimer(kPopupShowTimer);
  // Cleared before ShowWindow, because hiding an active window sends WM_ACTIVATE, whose handler
  // would otherwise call hide(true) again.
  const bool wasShown = std::exchange(shown_, false);
  ::ShowWindow(window_.get(), SW_HIDE);
  // Uncloaked only after hiding, so the card does not flash up.
  setCloaked(false);
  if (notify && wasShown) callCard(popup_channel::kClosed);
}

void PopupWindow::hideAndFocus(HWND window) {
  if (!window_) return;
  ++generation_;
  stopTimer(kPopupShowTimer);
  // Must come before the focus change: the deactivation it causes would otherwise count as the
  // user leaving and send the card a "closed".
  shown_ = false;
  // Focus is passed on only while the card has it, so a window the user has since moved to keeps
  // it. It happens before hiding, when Windows would choose the next window itself.
  if (window && ::IsWindow(window) && ::GetForegroundWindow() == window_.get()) ::SetForegroundWindow(window);
  ::ShowWindow(window_.get(), SW_HIDE);
  setCloaked(false);
}

void PopupWindow::showAgain() {
  if (window_ && engine_) show();
}

void PopupWindow::handleCall(const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
  const std::string& method = call.method;
  const EncodableValue& args = call.arguments;
  if (method == popup_channel::kReady) {
    engineReady_ = true;
    if (pending_) {
      // Taken out before sending, so a second ready call finds nothing to send again.
      EncodableMap request = std::move(*pending_);
      pending_.reset();
      callCard(popup_channel::kOpen, EncodableValue(std::move(request)));
    }
    result->success();
  } else if (method == popup_channel::kShow) {
    // A missing or non-numeric height keeps the last one.
    if (std::optional<double> height = number(args.find(popup_channel::kHeight))) height_ = clampPopupHeight(*height);
    if (const EncodableValue* dark = args.find(popup_channel::kDark)) {
      if (std::optional<bool> isDark = dark->asBool(); isDark && window_) {
        BOOL value = *isDark ? TRUE : FALSE;
        ::DwmSetWindowAttribute(window_.get(), kDwmUseImmersiveDarkMode, &value, sizeof value);
        background_ = *isDark ? kPopupDarkBackground : kPopupLightBackground;
        ::InvalidateRect(window_.get(), nullptr, TRUE);
      }
    }
    if (window_) show();
    result->success();
  } else if (method == popup_channel::kResize) {
    if (std::optional<double> height = number(args.find(popup_channel::kHeight))) {
      height_ = clampPopupHeight(*height);
      // While hidden only the height is stored; the next show() places the window with it.
      if (shown_) place();
    }
    result->success();
  } else if (method == popup_channel::kAccept) {
    const EncodableValue* text = args.find(popup_channel::kText);
    if (!text || !text->asString()) {
      result->error("bad_args", std::string("text is required"));
      return;
    }
    // The reply travels with the request, so the delegate answers the card, possibly after this
    // call has returned.
    delegate_.accept(*text->asString(), std::move(result));
  } else if (method == popup_channel::kHistory) {
    if (const EncodableValue* entry = args.find(popup_channel::kEntry)) delegate_.addHistory(*entry);
    result->success();
  } else if (method == popup_channel::kDismiss) {
    // Hides without sending "closed", since the card itself asked, and gives the focus back to the
    // target if the card still has it.
    ++generation_;
    stopTimer(kPopupShowTimer);
    shown_ = false;
    if (window_) {
      if (target_ && ::IsWindow(target_) && ::GetForegroundWindow() == window_.get()) ::SetForegroundWindow(target_);
      ::ShowWindow(window_.get(), SW_HIDE);
      setCloaked(false);
    }
    result->success();
  } else if (method == popup_channel::kOpenSettings) {
    ++generation_;
    stopTimer(kPopupFocusTimer);
    stopTimer(kPopupShowTimer);
    shown_ = false;
    if (window_) ::ShowWindow(window_.get(), SW_HIDE);
    setCloaked(false);
    // Answered before the delegate runs, so the card's reply does not depend on what the delegate
    // does.
    result->success();
    delegate_.openSettings();
  } else if (method == popup_channel::kOpenInTolvik) {
    const EncodableValue* text = args.find(popup_channel::kText);
    // Unlike accept, missing text is no error here and goes on as an empty string.
    std::string value = text && text->asString() ? *text->asString() : std::string();
    hide(false);
    result->success();
    delegate_.openInTolvik(std::move(value));
  } else {
    result->notImplemented();
  }
}

LRESULT CALLBACK PopupWindow::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for messages that come before WM_NCCREATE and for those after the destructor has cleared
  // it.
  auto* self = reinterpret_cast<PopupWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) {
    if (message == WM_NCCALCSIZE && wparam) return 0;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  try {
    return self->handleMessage(window, message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind into Windows; the message falls back to the default.
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT PopupWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  EngineView* engine = engine_.get();
  if (engine) {
    // The engine sees each message first, and a value from it ends the handling here.
    if (std::optional<LRESULT> handled = engine->handleTopLevelWindowProc(window, message, wparam, lparam)) {
      return *handled;
    }
  }
  switch (message) {
    case WM_SIZE:
      resizeView();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        // The engine's view is a child window, so keyboard input reaches the card only when the
        // focus is moved to it.
        if (engine_) ::SetFocus(engine_->nativeWindow());
      } else if (shown_) {
        hide(true);
      }
      return 0;
    case WM_CLOSE:
      hide(true);
      return 0;
    case WM_ERASEBKGND: {
      RECT client{};
      ::GetClientRect(window, &client);
      UniqueHandle<win::GdiObjectTraits<HBRUSH>> brush(::CreateSolidBrush(background_));
      if (brush) ::FillRect(reinterpret_cast<HDC>(wparam), &client, brush.get());
      return 1;
    }
    case WM_NCCALCSIZE:
      // Zero makes the whole window client area, so WS_THICKFRAME adds no visible border.
      if (wparam) return 0;
      break;
    case WM_NCHITTEST:
      // Everything counts as client area, so the thick frame offers no edges to drag.
      return HTCLIENT;
    case WM_FONTCHANGE:
      if (engine) engine->reloadSystemFonts();
      return 0;
    case WM_DPICHANGED:
      if (shown_) place();
      return 0;
    case WM_TIMER:
      if (wparam == kPopupFocusTimer) {
        // hideAndFocus() and dismiss leave this timer running; it ends itself here.
        if (!shown_) {
          stopTimer(kPopupFocusTimer);
        } else if (HWND foreground = ::GetForegroundWindow()) {
          DWORD owner = 0;
          ::GetWindowThreadProcessId(foreground, &owner);
          // Catches what WM_ACTIVATE cannot, such as a card that never became active. The target
          // and windows of this process do not close it.
          if (foreground != window && foreground != target_ && owner != ::GetCurrentProcessId()) hide(true);
        }
        return 0;
      }
      if (wparam == kPopupShowTimer) {
        showNow(generation_);
        return 0;
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace sorvane
