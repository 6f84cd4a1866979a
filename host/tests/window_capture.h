#pragma once

// What a window shows on screen, read back through GDI, for the tests that
// look at sorvane.exe's screens from outside its process.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace sorvane::host_testing {

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top-down

  bool empty() const { return pixels.empty(); }
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // How many rows hold a pixel that differs from the most common colour;
  // a blank frame has none, a one-line frame a dozen or so.
  int rowsWithContent() const;
  int distinctColours() const;
};

// The client area of `window` as the screen shows it; empty on failure.
Capture captureClientArea(HWND window);
// A PNG file through WIC; false on failure.
bool savePng(const Capture& capture, const std::filesystem::path& file);

}  // namespace sorvane::host_testing
