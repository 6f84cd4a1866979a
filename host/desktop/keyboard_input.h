#pragma once

// Keystrokes sent to whatever window has the keyboard focus.

#include <windows.h>

namespace sorvane {

// Ctrl down, `key` down, `key` up, Ctrl up, in one injection so that no
// user keystroke lands between them. Virtual-key codes only. False when
// Windows took fewer than the four events; the error is then GetLastError's.
bool sendChord(WORD key);

// Shift, Ctrl, Alt or either Windows key is down, or `key` when it is not 0.
bool anyModifierHeld(UINT key = 0);

}  // namespace sorvane
