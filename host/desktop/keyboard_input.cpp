/*
 * Builds key events from virtual-key codes, injects them as one Ctrl chord, and polls the current
 * key state so that a caller can hold a chord back until the user lets go.
 */
#include "host/desktop/keyboard_input.h"

#include <array>

namespace sorvane {

namespace {

INPUT keyEvent(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// The high bit means down at this moment; the other bits are masked out.
bool isDown(int key) { return (::GetAsyncKeyState(key) & 0x8000) != 0; }

}  // namespace

bool sendChord(WORD key) {
  std::array<INPUT, 4> inputs{keyEvent(VK_CONTROL, false), keyEvent(key, false), keyEvent(key, true),
                              keyEvent(VK_CONTROL, true)};
  return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

bool anyModifierHeld(UINT key) {
  for (int modifier : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN}) {
    if (isDown(modifier)) return true;
  }
  return key != 0 && isDown(static_cast<int>(key));
}

}  // namespace sorvane
