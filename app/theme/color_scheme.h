#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The colour scheme the app's theme is built from: every role of a seeded
// scheme of the "fidelity" variant at standard contrast, whose primary
// container keeps the seed colour itself and whose other roles are tones of
// palettes derived from it. Colours are opaque 0xAARRGGBB values.
namespace sorvane::theme {

struct ColorScheme {
  bool dark = false;

  std::uint32_t primary = 0;
  std::uint32_t onPrimary = 0;
  std::uint32_t primaryContainer = 0;
  std::uint32_t onPrimaryContainer = 0;
  std::uint32_t inversePrimary = 0;

  std::uint32_t secondary = 0;
  std::uint32_t onSecondary = 0;
  std::uint32_t secondaryContainer = 0;
  std::uint32_t onSecondaryContainer = 0;

  std::uint32_t tertiary = 0;
  std::uint32_t onTertiary = 0;
  std::uint32_t tertiaryContainer = 0;
  std::uint32_t onTertiaryContainer = 0;

  std::uint32_t error = 0;
  std::uint32_t onError = 0;
  std::uint32_t errorContainer = 0;
  std::uint32_t onErrorContainer = 0;

  std::uint32_t background = 0;
  std::uint32_t onBackground = 0;
  std::uint32_t surface = 0;
  std::uint32_t onSurface = 0;
  std::uint32_t surfaceVariant = 0;
  std::uint32_t onSurfaceVariant = 0;
  std::uint32_t surfaceDim = 0;
  std::uint32_t surfaceBright = 0;
  std::uint32_t surfaceContainerLowest = 0;
  std::uint32_t surfaceContainerLow = 0;
  std::uint32_t surfaceContainer = 0;
  std::uint32_t surfaceContainerHigh = 0;
  std::uint32_t surfaceContainerHighest = 0;
  std::uint32_t inverseSurface = 0;
  std::uint32_t inverseOnSurface = 0;

  std::uint32_t outline = 0;
  std::uint32_t outlineVariant = 0;
  std::uint32_t shadow = 0;
  std::uint32_t scrim = 0;
  std::uint32_t surfaceTint = 0;

  bool operator==(const ColorScheme&) const = default;
};

// The scheme for a seed colour (its alpha is ignored) and brightness.
ColorScheme schemeFor(std::uint32_t seedArgb, bool dark);

// Each role by its usual name, for code that walks all of them.
struct ColorRoleEntry {
  std::string_view name;
  std::uint32_t ColorScheme::*member;
};
extern const std::array<ColorRoleEntry, 37> kColorRoles;

}  // namespace sorvane::theme
