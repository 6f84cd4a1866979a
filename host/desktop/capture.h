#pragma once

// Where the popup opens beside a window that the field button does not
// track: its caret, or a band along its frame.

#include <windows.h>

namespace sorvane {

// Where the popup opens when neither the field nor a caret is known: a band
// along the bottom of the window's frame, 20 logical pixels in from the
// sides and bottom and 84 up from the bottom, at `scale`.
RECT fallbackAnchor(const RECT& frame, double scale);

// The caret of `window`'s thread in screen coordinates, one pixel wider
// than the caret itself; false when that thread shows no caret.
bool caretAnchor(HWND window, RECT& anchor);

// The window's frame as the Desktop Window Manager draws it, or its plain
// rectangle where DWM cannot say.
RECT windowFrame(HWND window);

}  // namespace sorvane
