#include "host/window/bring_to_front.h"

namespace sorvane {

void bringToFront(HWND window) {
  ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
  if (::SetForegroundWindow(window)) return;

  // Windows lets the thread that owns the foreground input hand it on, so
  // borrow that thread's input state for a moment.
  HWND foreground = ::GetForegroundWindow();
  DWORD foregroundThread = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
  DWORD thisThread = ::GetCurrentThreadId();
  if (foregroundThread != 0 && foregroundThread != thisThread) {
    ::AttachThreadInput(thisThread, foregroundThread, TRUE);
    ::BringWindowToTop(window);
    ::SetForegroundWindow(window);
    ::AttachThreadInput(thisThread, foregroundThread, FALSE);
  }

  if (::GetForegroundWindow() != window) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    flash.uCount = 0;
    flash.dwTimeout = 0;
    ::FlashWindowEx(&flash);
  }
}

}  // namespace sorvane
