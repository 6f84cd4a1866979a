/*
 * Places the button in whole physical pixels from logical measures and the monitor's scale. Each
 * measure is rounded by itself, so the square's sides stay equal.
 */
#include "host/field_button/geometry.h"

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

int scaled(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

}  // namespace

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
  ScreenRect overlap{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
  return overlap.empty() ? ScreenRect{} : overlap;
}

ScreenRect buttonRectAtField(const ScreenRect& field, double scale) {
  int side = scaled(30, scale);
  int inset = scaled(4, scale);
  int right = field.right - inset;
  // At scale 1 the limit is 4 + 2 * 30 = 64: a field 40 high gets the button 5 below its top, one
  // 100 high gets it 66 below.
  int top = field.height() < inset + 2 * side ? field.top + (field.height() - side) / 2 : field.bottom - inset - side;
  return {right - side, top, right, top + side};
}

std::optional<ScreenRect> windowModeRect(const ScreenRect& frame, double scale) {
  if (frame.width() < 360 * scale || frame.height() < 300 * scale) return std::nullopt;
  int side = scaled(30, scale);
  int fromRight = scaled(38, scale);
  int fromBottom = scaled(84, scale);
  // Half the side is taken off to get from centre to corner: 53 left of the frame's right edge at
  // scale 1.
  int left = frame.right - side / 2 - fromRight;
  int top = frame.bottom - side / 2 - fromBottom;
  return ScreenRect{left, top, left + side, top + side};
}

}  // namespace sorvane
