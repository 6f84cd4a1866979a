#pragma once

#include <cstdint>

#include "app/theme/color_scheme.h"

// The app's own adjustments on top of the seeded scheme.
namespace sorvane::theme {

// `from` moved by `amount` (0..1) toward `toward`, each 8-bit channel
// (alpha included) interpolated linearly and rounded to the nearest value.
std::uint32_t mixArgb(std::uint32_t from, std::uint32_t toward, double amount);

// The scheme of the app's theme for an accent colour: the seeded scheme with
// softer containers, tinted from the surface rather than the seed's own
// tones, so that selected items stay quiet next to the accent.
ColorScheme themeSchemeFor(std::uint32_t accentArgb, bool dark);

// The colour of the shell's frame around the pages.
std::uint32_t frameColor(const ColorScheme& scheme);

}  // namespace sorvane::theme
