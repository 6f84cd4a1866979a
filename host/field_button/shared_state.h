#pragma once

// The values the main thread and the button thread share, under one mutex:
// the settings written by the main thread, and the tracked window with its
// rectangles written by the button thread.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "host/field_button/automation.h"
#include "host/field_button/geometry.h"

namespace sorvane {

// Colour bytes; icon 0 sparkle, 1 pencil, 2 wand, 3 bubble; animation 0
// off, 1 subtle, 2 lively.
struct ButtonStyle {
  std::uint8_t red = 0x02;
  std::uint8_t green = 0xB0;
  std::uint8_t blue = 0x26;
  int icon = 0;
  int animation = 1;
  friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

struct ButtonSettings {
  bool enabled = false;
  // Every program except the listed ones (true) or only the listed ones.
  bool everywhere = true;
  // Lower-cased executable file names.
  std::set<std::wstring> executables;
  ButtonStyle style;
};

class SharedButtonState {
 public:
  // Main thread.
  void setEnabled(bool enabled);
  void setScope(bool everywhere, std::set<std::wstring> executables);
  void setStyle(const ButtonStyle& style);
  // Both rectangles of the field followed in `window`; false when none is.
  bool fieldRectFor(WindowId window, ScreenRect& field, ScreenRect& button) const;

  // Button thread.
  ButtonSettings settings() const;
  ButtonStyle style() const;
  void publish(WindowId window, const ScreenRect& field, const ScreenRect& button);
  void clearTracked();

 private:
  mutable std::mutex mutex_;
  ButtonSettings settings_;
  WindowId tracked_ = 0;
  ScreenRect field_;
  ScreenRect button_;
};

}  // namespace sorvane
