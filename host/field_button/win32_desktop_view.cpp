#include "host/field_button/win32_desktop_view.h"

#include <windows.h>
// Needs the types windows.h declares.
#include <dwmapi.h>

#include <string_view>

#include "host/desktop/app_identity.h"

namespace sorvane {

namespace {

HWND handle(WindowId window) { return reinterpret_cast<HWND>(window); }
WindowId id(HWND window) { return reinterpret_cast<WindowId>(window); }

}  // namespace

WindowId Win32DesktopView::foregroundWindow() { return id(::GetForegroundWindow()); }

bool Win32DesktopView::isMinimised(WindowId window) { return ::IsIconic(handle(window)) != FALSE; }

WindowId Win32DesktopView::rootOwner(WindowId window) { return id(::GetAncestor(handle(window), GA_ROOTOWNER)); }

ProcessId Win32DesktopView::processOfWindow(WindowId window) { return sorvane::processOfWindow(handle(window)); }

bool Win32DesktopView::isOwnProcess(ProcessId process) { return sorvane::isOwnProcess(process); }

std::wstring Win32DesktopView::processImagePath(ProcessId process) { return sorvane::processImagePath(process); }

ProgramIdentity Win32DesktopView::identityOf(const std::wstring& imagePath) {
  AppIdentity identity = appIdentity(imagePath);
  return {std::move(identity.executable), std::move(identity.name)};
}

bool Win32DesktopView::isMoreElevated(ProcessId process) { return sorvane::isMoreElevated(process); }

bool Win32DesktopView::hasBrowserEngineChildren(WindowId window) {
  bool found = false;
  ::EnumChildWindows(
      handle(window),
      [](HWND child, LPARAM context) -> BOOL {
        wchar_t name[64] = {};
        ::GetClassNameW(child, name, 64);
        std::wstring_view className(name);
        if (className.starts_with(L"Chrome_WidgetWin") || className == L"Chrome_RenderWidgetHostHWND") {
          *reinterpret_cast<bool*>(context) = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::optional<ScreenRect> Win32DesktopView::frameBounds(WindowId window) {
  RECT frame{};
  // Not in every Windows (nor in Wine): the plain rectangle then.
  if (FAILED(::DwmGetWindowAttribute(handle(window), DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) &&
      !::GetWindowRect(handle(window), &frame)) {
    return std::nullopt;
  }
  return ScreenRect{int(frame.left), int(frame.top), int(frame.right), int(frame.bottom)};
}

double Win32DesktopView::monitorScale(const ScreenRect& rect) {
  RECT r{rect.left, rect.top, rect.right, rect.bottom};
  return sorvane::monitorScale(r);
}

std::wstring Win32DesktopView::className(WindowId window) {
  wchar_t name[256] = {};
  int length = ::GetClassNameW(handle(window), name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

bool Win32DesktopView::isMultilineEdit(WindowId window) {
  return (::GetWindowLongPtrW(handle(window), GWL_STYLE) & ES_MULTILINE) != 0;
}

std::uint32_t Win32DesktopView::now() { return ::GetTickCount(); }

}  // namespace sorvane
