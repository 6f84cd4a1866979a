#pragma once

// One frame of the field button, computed pixel by pixel: a disc in the
// accent colour with a white ring, a soft dark edge, a white icon and, when
// lively, glow rings. Portable and free of any window-system type.

#include <cstdint>
#include <vector>

#include "host/field_button/shared_state.h"

namespace sorvane {

struct ButtonFrame {
  // Side of the square bitmap in physical pixels.
  int side = 0;
  ButtonStyle style;
  // 0..1 each.
  double appear = 1.0;
  double hover = 0.0;
  double press = 0.0;
  // Milliseconds since the button appeared, for the lively glow.
  double sinceAppear = 0.0;
};

// The icon's shape at normalised coordinates (x right, y down, 1 = the
// ring's inner radius).
bool iconContains(int icon, double x, double y);

// Premultiplied 32-bit pixels, blue in the lowest byte and alpha in the
// highest, rows top-down, side × side of them; `pixels` is resized. Nothing
// is drawn (and `pixels` emptied) for a side of 0 or less.
void paintButton(const ButtonFrame& frame, std::vector<std::uint32_t>& pixels);

}  // namespace sorvane
