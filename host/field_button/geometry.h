#pragma once

// Rectangles of the field button in physical screen pixels, without any
// window-system type, so that the placement rules run on every platform.

#include <optional>

#include "base/screen_rect.h"

namespace sorvane {

// The overlap of two rectangles; empty (all zeros) when they do not meet.
ScreenRect intersection(const ScreenRect& a, const ScreenRect& b);

// The button at a field: a square of 30 logical pixels, 4 in from the
// field's right edge, centred in a low field and at the bottom of a tall one.
ScreenRect buttonRectAtField(const ScreenRect& field, double scale);

// The button on a window whose field cannot be found: its centre 38 logical
// pixels from the frame's right edge and 84 from its bottom. None for a
// window under 360 by 300 logical pixels.
std::optional<ScreenRect> windowModeRect(const ScreenRect& frame, double scale);

}  // namespace sorvane
