/*
 * Passes settings in to the button's thread and the tracked rectangles out of it, under one mutex.
 * Readers get copies, so nothing they hold changes later.
 */
#include "host/field_button/shared_state.h"

#include <utility>

namespace sorvane {

void SharedButtonState::setEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  settings_.enabled = enabled;
}

void SharedButtonState::setScope(bool everywhere, std::set<std::wstring> executables) {
  std::lock_guard lock(mutex_);
  settings_.everywhere = everywhere;
  settings_.executables = std::move(executables);
}

void SharedButtonState::setStyle(const ButtonStyle& style) {
  std::lock_guard lock(mutex_);
  settings_.style = style;
}

bool SharedButtonState::fieldRectFor(WindowId window, ScreenRect& field, ScreenRect& button) const {
  std::lock_guard lock(mutex_);
  // Zero means nothing is tracked, so it must not match a null window. On false the caller's
  // rectangles stay untouched.
  if (window == 0 || window != tracked_) return false;
  field = field_;
  button = button_;
  return true;
}

ButtonSettings SharedButtonState::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

ButtonStyle SharedButtonState::style() const {
  std::lock_guard lock(mutex_);
  return settings_.style;
}

void SharedButtonState::publish(WindowId window, const ScreenRect& field, const ScreenRect& button) {
  std::lock_guard lock(mutex_);
  tracked_ = window;
  field_ = field;
  button_ = button;
}

void SharedButtonState::clearTracked() {
  std::lock_guard lock(mutex_);
  // The old rectangles may stay, since fieldRectFor() checks the window first.
  tracked_ = 0;
}

}  // namespace sorvane
