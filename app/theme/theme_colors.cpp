/*
 * Builds the app's container colours by blending pairs of colours one 8-bit channel at a time.
 * themeSchemeFor takes the seeded scheme and replaces its four container roles, and frameColor
 * blends from the surface toward one of those roles, so its result depends on the scheme having
 * been through themeSchemeFor first.
 */
#include "app/theme/theme_colors.h"

#include <cmath>

namespace sorvane::theme {

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;
}  // namespace

std::uint32_t mixArgb(std::uint32_t from, std::uint32_t toward, double amount) {
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double a = static_cast<double>((from >> shift) & 0xFF);
    const double b = static_cast<double>((toward >> shift) & 0xFF);
    // Adding 0.5 before the floor rounds to nearest: 16 toward 32 at 0.34 is 21.44, stored as 21.
    // The clamp keeps an amount outside 0..1 from spilling bits into the next channel.
    const double mixed = std::floor(a + (b - a) * amount + 0.5);
    const double clamped = mixed < 0 ? 0 : (mixed > 255 ? 255 : mixed);
    result |= static_cast<std::uint32_t>(clamped) << shift;
  }
  return result;
}

ColorScheme themeSchemeFor(std::uint32_t accentArgb, bool dark) {
  ColorScheme scheme = schemeFor(accentArgb, dark);
  // Dark schemes tint with the primary: a tone-80 colour, where a mid-tone
  // seed mixed into a near-black surface would barely show.
  const std::uint32_t tint = dark ? scheme.primary : (accentArgb | 0xFF000000u);
  // Both "on" colours come from the primary, not from the containers; in a light scheme a primary
  // channel of 200 becomes 110.
  const std::uint32_t onContainer = mixArgb(scheme.primary, dark ? kWhite : kBlack, dark ? 0.70 : 0.45);
  scheme.primaryContainer = mixArgb(scheme.surface, tint, dark ? 0.34 : 0.16);
  scheme.onPrimaryContainer = onContainer;
  scheme.secondaryContainer = mixArgb(scheme.surface, tint, dark ? 0.26 : 0.12);
  scheme.onSecondaryContainer = onContainer;
  return scheme;
}

std::uint32_t frameColor(const ColorScheme& scheme) { return mixArgb(scheme.surface, scheme.secondaryContainer, 0.60); }

}  // namespace sorvane::theme
