#pragma once

#include <cstdint>

// Colours in the HCT space: hue and chroma from CAM16 under the default
// viewing conditions (D65, 200/pi lux adapting field, mid-grey background,
// average surround), tone = CIE L*. Every value here is computed in double
// precision with no platform-dependent shortcuts, so that the 8-bit results
// come out the same on every compiler the app is built with.
namespace sorvane::theme {

// sRGB helpers on 0xAARRGGBB values.
double lstarFromArgb(std::uint32_t argb);
std::uint32_t argbFromLstar(double lstar);
double yFromLstar(double lstar);
double lstarFromY(double y);

struct Hct {
  double hue = 0.0;     // degrees, [0, 360)
  double chroma = 0.0;  // CAM16 chroma
  double tone = 0.0;    // L*, [0, 100]
  std::uint32_t argb = 0xFF000000;

  static Hct fromArgb(std::uint32_t argb);

  // The sRGB colour closest to the requested hue and chroma at exactly the
  // requested tone: when the chroma is out of gamut, the most chromatic colour
  // of that hue and tone. The fields hold the values of the colour found.
  static Hct from(double hue, double chroma, double tone);
};

// Only the ARGB of Hct::from, without measuring the result.
std::uint32_t solveToArgb(double hue, double chroma, double tone);

}  // namespace sorvane::theme
