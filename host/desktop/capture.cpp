/*
 * Works out screen rectangles to place a popup by: the window's caret, its visible frame, or a
 * band derived from that frame.
 */
#include "host/desktop/capture.h"

#include <dwmapi.h>

#include <cmath>

namespace sorvane {

RECT fallbackAnchor(const RECT& frame, double scale) {
  // std::lround rounds halves away from zero.
  auto margin = static_cast<LONG>(std::lround(20 * scale));
  // At scale 1.5 the margin is 30 and the height 126, so a frame of (100, 100, 1100, 900) gives
  // (130, 774, 1070, 870).
  auto height = static_cast<LONG>(std::lround(84 * scale));
  return {frame.left + margin, frame.bottom - height, frame.right - margin, frame.bottom - margin};
}

bool caretAnchor(HWND window, RECT& anchor) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return false;
  if (!info.hwndCaret || ::IsRectEmpty(&info.rcCaret)) return false;
  // The caret rectangle is relative to the window that owns the caret, which may be a child of
  // `window`, so that handle does the conversion.
  POINT topLeft{info.rcCaret.left, info.rcCaret.top};
  POINT bottomRight{info.rcCaret.right, info.rcCaret.bottom};
  ::ClientToScreen(info.hwndCaret, &topLeft);
  ::ClientToScreen(info.hwndCaret, &bottomRight);
  anchor = {topLeft.x, topLeft.y, bottomRight.x + 1, bottomRight.y};
  return true;
}

RECT windowFrame(HWND window) {
  RECT frame{};
  // Not in every Windows (nor in Wine): the plain rectangle then.
  if (FAILED(::DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) {
    ::GetWindowRect(window, &frame);
  }
  return frame;
}

}  // namespace sorvane
