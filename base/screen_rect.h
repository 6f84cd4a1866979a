#pragma once

// A rectangle in physical screen pixels, without any window-system type, so
// that the desktop logic that places and compares windows runs on every
// platform.

#include <cstdint>

namespace sorvane {

struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace sorvane
