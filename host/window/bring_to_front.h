#pragma once

#include <windows.h>

namespace sorvane {

// Shows `window` (restoring it when minimised) and makes it the foreground
// window; where Windows refuses, the window flashes until the user brings it
// forward.
void bringToFront(HWND window);

}  // namespace sorvane
