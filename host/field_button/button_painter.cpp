/*
 * Paints the button by testing sample points against shapes instead of drawing outlines.
 * paintButton() derives the disc, ring and glow radii from the frame once, then walks the pixels,
 * skips or fills those that are plainly uniform, and averages 16 samples in the others, which
 * smooths the edges. For samples inside the ring it asks iconContains(), in coordinates rotated
 * and scaled to the ring's inner radius. Nothing is kept between calls, so an animation is a
 * series of frames with different progress values.
 */
#include "host/field_button/button_painter.h"

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

// √(|x − cx| / s) + √(|y − cy| / s) ≤ 1: a four-pointed sparkle.
bool inStar(double x, double y, double cx, double cy, double size) {
  const double dx = std::abs(x - cx), dy = std::abs(y - cy);
  // Outside the star's bounding square: no roots needed.
  if (dx > size || dy > size) return false;
  // The roots pull the sides inward: along an axis the star reaches its full size, on the diagonal
  // only a quarter of it, as √0.25 + √0.25 = 1.
  return std::sqrt(dx / size) + std::sqrt(dy / size) <= 1.0;
}

// Same-side tests; a point on an edge counts as inside.
bool inTriangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
  auto side = [&](double px, double py, double qx, double qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
  double d1 = side(ax, ay, bx, by);
  double d2 = side(bx, by, cx, cy);
  double d3 = side(cx, cy, ax, ay);
  bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  // Only mixed signs mean outside, so the corners may be given in either winding.
  return !(negative && positive);
}

bool inDot(double x, double y, double cx, double cy) {
  double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= 0.09 * 0.09;
}

// The ring's outer radius in pixels and its alpha where it meets the disc; an alpha of 0 means no
// glow.
struct Glow {
  double radius = 0;
  double alpha = 0;
};

// Two rings swell and fade, 300 to 1000 ms and 1000 to 1700 ms after the
// button appeared.
Glow glowAt(double sinceAppear, double discRadius, double maxRadius) {
  double tau = sinceAppear - 300.0;
  for (double start : {0.0, 700.0}) {
    // Progress of one ring, 0 to 1. At 650 ms tau is 350 and q is 0.5: the radius is 1.225 times
    // the disc's, unless capped, and the alpha 0.175.
    double q = (tau - start) / 700.0;
    if (q > 0 && q < 1) return {std::min(maxRadius, (1 + 0.45 * q) * discRadius), 0.35 * (1 - q)};
  }
  return {};
}

std::uint8_t toByte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

bool iconContains(int icon, double x, double y) {
  // `a` runs along the diagonal from lower left to upper right, and `n` is the distance from that
  // diagonal, so pencil and wand can be described as if they lay flat.
  const double a = (x - y) / std::sqrt(2.0);
  const double n = std::abs(x + y) / std::sqrt(2.0);
  switch (icon) {
    case 1: {  // pencil
      bool body = a >= -0.28 && a <= 0.62 && n <= 0.18 && !(a > 0.34 && a < 0.42);
      // The tip widens from a point at a = -0.64 to 0.18 at a = -0.28, where it meets the body's
      // half-width.
      bool tip = a >= -0.64 && a < -0.28 && n <= (a + 0.64) * 0.5;
      return body || tip;
    }
    case 2:  // wand
      return (a >= -0.7 && a <= 0.1 && n <= 0.09) || inStar(x, y, 0.28, -0.28, 0.42) ||
             inStar(x, y, -0.42, -0.40, 0.15) || inStar(x, y, 0.50, 0.30, 0.13);
    case 3: {  // bubble
      double ex = x / 0.64, ey = (y + 0.08) / 0.5;
      bool shape = ex * ex + ey * ey <= 1.0 || inTriangle(x, y, -0.06, 0.36, -0.44, 0.22, -0.58, 0.68);
      bool dot = inDot(x, y, -0.28, -0.08) || inDot(x, y, 0, -0.08) || inDot(x, y, 0.28, -0.08);
      return shape && !dot;
    }
    default:  // sparkle
      return inStar(x, y, -0.05, 0.05, 0.56) || inStar(x, y, 0.42, -0.42, 0.22);
  }
}

void paintButton(const ButtonFrame& frame, std::vector<std::uint32_t>& pixels) {
  const int side = frame.side;
  if (side <= 0) {
    pixels.clear();
    return;
  }
  pixels.assign(static_cast<std::size_t>(side) * side, 0);

  const bool off = frame.style.animation == 0;
  const bool lively = frame.style.animation == 2;
  double k = 1.0;
  if (!off) {
    double p = frame.appear - 1.0;
    // Eases out with an overshoot: k is 0.5 at appear 0, about 1.02 at 0.8 and 1 at the end.
    k = 0.5 + 0.5 * (1 + 2.70158 * p * p * p + 1.70158 * p * p);
  }
  const double f = side / 2.0 - 0.5;
  // The cap at f keeps the disc within the bitmap when overshoot and hover add up. For a side of
  // 60, f is 29.5 and the resting radius 22.42.
  const double discRadius = std::min(f, f * 0.76 * k * (1 + 0.14 * frame.hover) * (1 - 0.08 * frame.press));
  const double theta = lively ? -0.26 * frame.hover : 0.0;
  const double brightness = 1 - 0.12 * frame.hover - 0.14 * frame.press;
  const Glow glow = lively ? glowAt(frame.sinceAppear, discRadius, f) : Glow{};
  const double ring = std::max(0.14 * discRadius, 1.5);
  const double inner = discRadius - 1 - ring;
  const double centre = side / 2.0;
  // The sample point is turned by the opposite angle, which makes the icon itself appear turned by
  // theta.
  const double cosT = std::cos(-theta), sinT = std::sin(-theta);
  const double accent[3] = {double(frame.style.red), double(frame.style.green), double(frame.style.blue)};
  const double outer2 = discRadius * discRadius;
  const double reach = std::max(discRadius, glow.radius);
  const double reach2 = reach * reach;

  // The samples of a pixel lie within this distance of its centre.
  constexpr double kSampleReach = 0.375 * 1.41421356237 + 1e-9;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      // Whole pixels beyond everything, or inside the ring, need no samples.
      const double cx = column + 0.5 - centre, cy = row + 0.5 - centre;
      const double pixelDistance = std::sqrt(cx * cx + cy * cy);
      if (pixelDistance - kSampleReach > reach) continue;
      // Uses the same limits as the sample tests below, so the shortcut gives the white that 16
      // samples would.
      if (pixelDistance - kSampleReach > inner && pixelDistance + kSampleReach <= discRadius - 1) {
        pixels[static_cast<std::size_t>(row) * side + column] = 0xFFFFFFFFu;
        continue;
      }
      // Sums of alpha and of alpha-weighted channels over 16 samples.
      double alphaSum = 0, red = 0, green = 0, blue = 0;
      for (int j = 0; j < 4; ++j) {
        const double sy = row + (j + 0.5) / 4;
        const double dy = sy - centre;
        for (int i = 0; i < 4; ++i) {
          const double sx = column + (i + 0.5) / 4;
          const double dx = sx - centre;
          const double d2 = dx * dx + dy * dy;
          if (d2 > reach2) continue;
          double alpha = 0, r = 0, g = 0, b = 0;
          if (d2 > outer2) {
            const double d = std::sqrt(d2);
            if (glow.alpha > 0 && glow.radius > discRadius && d <= glow.radius) {
              // Fades linearly from the full glow alpha at the disc's edge to 0 at the glow's
              // radius.
              alpha = glow.alpha * (1 - (d - discRadius) / (glow.radius - discRadius));
              r = accent[0], g = accent[1], b = accent[2];
            }
          } else {
            const double d = std::sqrt(d2);
            if (d > discRadius - 1) {
              alpha = 0.22;  // black edge
            } else if (d > inner) {
              alpha = 1, r = g = b = 255;
            } else {
              const double u = dx / inner, v = dy / inner;
              if (iconContains(frame.style.icon, u * cosT - v * sinT, u * sinT + v * cosT)) {
                alpha = 1, r = g = b = 255;
              } else {
                // t is 0 at the disc's top and 1 at its bottom, so the accent is lightened by 22 %
                // at the top and not at all at the bottom.
                const double t = std::clamp((sy - (centre - discRadius)) / (2 * discRadius), 0.0, 1.0);
                const double lift = 0.22 * (1 - t);
                alpha = 1;
                r = brightness * (accent[0] + (255 - accent[0]) * lift);
                g = brightness * (accent[1] + (255 - accent[1]) * lift);
                b = brightness * (accent[2] + (255 - accent[2]) * lift);
              }
            }
          }
          alphaSum += alpha;
          red += r * alpha;
          green += g * alpha;
          blue += b * alpha;
        }
      }
      // The colour sums are already weighted by alpha, so dividing by 16 rather than by alphaSum
      // gives premultiplied channels: 8 opaque white samples of 16 make 128 in all four bytes.
      pixels[static_cast<std::size_t>(row) * side + column] =
          std::uint32_t{toByte(alphaSum / 16 * 255)} << 24 | std::uint32_t{toByte(red / 16)} << 16 |
          std::uint32_t{toByte(green / 16)} << 8 | toByte(blue / 16);
    }
  }
}

}  // namespace sorvane
