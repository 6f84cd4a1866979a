/*
 * Creates and runs a top-level window that hosts one child, and unregisters the window class once
 * the last object goes. create() registers the class and passes `this` to CreateWindowExW;
 * windowProc stores it in the window's user data at WM_NCCREATE and routes later messages through
 * the virtual messageHandler. Destroying a live window sends WM_DESTROY, whose handler calls
 * destroy() again, so onDestroy() overrides must bear repeated calls. Sizes given in logical
 * pixels are scaled by the monitor's DPI over 96.
 */
#include "host/window/win32_window.h"

#include <dwmapi.h>

#include <exception>

#include "base/task.h"
#include "engine/headless/headless_engine.h"

namespace sorvane {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; missing from MinGW's dwmapi.h.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";

// Main thread only, like every Win32Window.
int gLiveWindows = 0;
bool gClassRegistered = false;

bool registerWindowClass(WNDPROC windowProc) {
  // Later windows reuse the class; registering the same name twice would fail.
  if (gClassRegistered) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kAppIconResource));
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kMainWindowClassName;
  gClassRegistered = ::RegisterClassExW(&wc) != 0;
  return gClassRegistered;
}

// Fails while a window of the class still exists, as during the last
// window's WM_DESTROY; the destroy() that follows DestroyWindow tries again.
void unregisterWindowClass() {
  if (gClassRegistered && ::UnregisterClassW(kMainWindowClassName, ::GetModuleHandleW(nullptr))) {
    gClassRegistered = false;
  }
}

// Scales the title bar and menus with the monitor's DPI. Looked up at run
// time because older Windows versions lack it.
void enableNonClientDpiScaling(HWND window) {
  HMODULE user32 = ::GetModuleHandleW(L"User32.dll");
  if (!user32) return;
  using Function = BOOL(WINAPI*)(HWND);
  auto function =
      reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (function) function(window);
}

UINT dpiOfMonitorNearest(HWND window) { return dpiForMonitor(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)); }

}  // namespace

TitleBarTheme updateTheme(HWND window) {
  if (::GetPropW(window, kTitleBarColoredProperty)) return TitleBarTheme::keptAppColors;
  DWORD lightTheme = 0;
  DWORD size = sizeof lightTheme;
  if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD, nullptr, &lightTheme,
                     &size) != ERROR_SUCCESS) {
    return TitleBarTheme::unknown;
  }
  // Windows stores 0 here for dark apps and 1 for light ones.
  BOOL dark = lightTheme == 0;
  ::DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
  return dark ? TitleBarTheme::dark : TitleBarTheme::light;
}

Win32Window::Win32Window() { ++gLiveWindows; }

Win32Window::~Win32Window() {
  // Counted down first so that destroy() sees 0 for the last object and unregisters the class.
  --gLiveWindows;
  // Inside this destructor the virtual onDestroy() resolves to the base version, so a derived
  // class must run its own cleanup from its own destructor, as HostWindow does.
  destroy();
}

bool Win32Window::create(const std::wstring& title, const Point& origin, const Size& size) {
  // An object can be created again: the earlier window goes first. onDestroy() thus also runs
  // before the very first window exists.
  destroy();
  if (!registerWindowClass(&Win32Window::windowProc)) return false;

  POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
  // At 144 DPI the scale is 1.5, so a logical width of 1000 becomes 1500 physical pixels.
  double scale = dpiForMonitor(::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST)) / 96.0;
  HWND window =
      ::CreateWindowExW(0, kMainWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, static_cast<int>(origin.x * scale),
                        static_cast<int>(origin.y * scale), static_cast<int>(size.width * scale),
                        static_cast<int>(size.height * scale), nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window) return false;
  updateTheme(window);
  // If this returns false, window_ still holds the window until destroy() or the destructor.
  return onCreate();
}

bool Win32Window::show() {
  if (!window_) return false;
  ::ShowWindow(window_.get(), SW_SHOWNORMAL);
  // ShowWindow reports the previous visibility, so the present one is asked for separately.
  return ::IsWindowVisible(window_.get()) != FALSE;
}

void Win32Window::destroy() {
  onDestroy();
  // Destroying the window sends WM_DESTROY, which comes back here with the
  // handle already gone.
  window_.reset();
  if (gLiveWindows == 0) unregisterWindowClass();
}

void Win32Window::setChildContent(HWND content) {
  child_ = content;
  ::SetParent(content, window_.get());
  RECT frame = clientArea();
  ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  ::SetFocus(content);
}

RECT Win32Window::clientArea() const {
  RECT frame{};
  if (window_) ::GetClientRect(window_.get(), &frame);
  return frame;
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableNonClientDpiScaling(window);
    // Taken before CreateWindowExW returns, so handle() already works for the messages sent during
    // creation.
    self->window_.reset(window);
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_GETMINMAXINFO arrives before WM_NCCREATE, when no object is attached yet.
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  // Exceptions must not unwind into the system code that called this procedure; they are reported
  // and the message gets default handling.
  try {
    return self->messageHandler(window, message, wparam, lparam);
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT Win32Window::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Windows is already destroying this window, so ownership is dropped first; otherwise
      // destroy() would try to destroy it a second time.
      window_.release();
      destroy();
      if (quitOnClose_) ::PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      // Moving to the suggested rectangle changes the size, and the WM_SIZE that follows refits
      // the child.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE:
      if (child_) {
        RECT frame = clientArea();
        ::MoveWindow(child_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;

    case WM_ACTIVATE:
      if (child_) ::SetFocus(child_);
      return 0;

    case WM_GETMINMAXINFO: {
      double scale = dpiOfMonitorNearest(window) / 96.0;
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The 760 by 560 minimum becomes 1140 by 840 at 144 DPI.
      info->ptMinTrackSize.x = static_cast<LONG>(kMinimumWindowSize.cx * scale);
      info->ptMinTrackSize.y = static_cast<LONG>(kMinimumWindowSize.cy * scale);
      return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      updateTheme(window);
      return 0;

    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace sorvane
