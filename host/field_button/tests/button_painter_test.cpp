// Frames of the button checked at known points against the colours the
// drawing rules give there.

#include "host/field_button/button_painter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sorvane {
namespace {

struct Pixel {
  int alpha, red, green, blue;
};

Pixel at(const std::vector<std::uint32_t>& pixels, int side, int column, int row) {
  std::uint32_t p = pixels[static_cast<std::size_t>(row) * side + column];
  return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

void expectNear(Pixel actual, Pixel expected, const char* what, int tolerance = 1) {
  EXPECT_NEAR(actual.alpha, expected.alpha, tolerance) << what;
  EXPECT_NEAR(actual.red, expected.red, tolerance) << what;
  EXPECT_NEAR(actual.green, expected.green, tolerance) << what;
  EXPECT_NEAR(actual.blue, expected.blue, tolerance) << what;
}

// The 60-pixel button of a 200 % monitor: disc radius 22.42, ring from
// 18.28 to 21.42, dark edge to 22.42, centre (30, 30).
ButtonFrame settled(int animation = 0) {
  ButtonFrame frame;
  frame.side = 60;
  frame.style.animation = animation;
  return frame;
}

TEST(ButtonPainter, DrawsRingEdgeDiscAndIconWhereTheyBelong) {
  std::vector<std::uint32_t> pixels;
  paintButton(settled(), pixels);
  ASSERT_EQ(pixels.size(), 3600u);
  expectNear(at(pixels, 60, 0, 0), {0, 0, 0, 0}, "outside");
  expectNear(at(pixels, 60, 49, 30), {255, 255, 255, 255}, "ring");
  // Half of its samples in the dark edge, half outside.
  expectNear(at(pixels, 60, 52, 30), {28, 0, 0, 0}, "edge");
  expectNear(at(pixels, 60, 29, 30), {255, 255, 255, 255}, "the sparkle's centre");
  // Disc at about 73 % of its height: 5.9 % lighter than the accent.
  expectNear(at(pixels, 60, 40, 40), {255, 17, 181, 51}, "disc");
  // Premultiplied: no channel above alpha anywhere.
  for (std::uint32_t p : pixels) {
    int alpha = int(p >> 24);
    ASSERT_LE(int((p >> 16) & 0xFF), alpha);
    ASSERT_LE(int((p >> 8) & 0xFF), alpha);
    ASSERT_LE(int(p & 0xFF), alpha);
  }
}

TEST(ButtonPainter, HoverEnlargesAndDarkensPressShrinksAndDarkens) {
  std::vector<std::uint32_t> pixels;
  ButtonFrame hovered = settled(1);
  hovered.hover = 1;
  paintButton(hovered, pixels);
  // Radius 25.56: the former edge pixel is ring now.
  expectNear(at(pixels, 60, 52, 30), {255, 255, 255, 255}, "hovered ring");
  // 12 % darker than the plain disc at (40, 40) would be at this radius.
  Pixel disc = at(pixels, 60, 40, 41);
  EXPECT_NEAR(disc.green, 0.88 * (176 + 79 * 0.22 * (1 - (41.5 - 4.44) / 51.12)), 1.5);

  ButtonFrame pressed = settled(1);
  pressed.press = 1;
  paintButton(pressed, pixels);
  // Radius 20.63: the ring's old place is the dark edge or outside.
  EXPECT_LT(at(pixels, 60, 52, 30).alpha, 10);
  Pixel pressedDisc = at(pixels, 60, 38, 38);
  EXPECT_NEAR(pressedDisc.green, 0.86 * (176 + 79 * 0.22 * (1 - (38.5 - 9.37) / 41.26)), 1.5);
}

TEST(ButtonPainter, AppearingStartsAtHalfSize) {
  std::vector<std::uint32_t> pixels;
  ButtonFrame frame = settled(1);
  frame.appear = 0;
  paintButton(frame, pixels);
  // Radius 11.21: the ring of the full-size button is empty.
  expectNear(at(pixels, 60, 49, 30), {0, 0, 0, 0}, "beyond the half-size disc");
  expectNear(at(pixels, 60, 39, 30), {255, 255, 255, 255}, "half-size ring");
}

TEST(ButtonPainter, LivelyGlowsInTheAccentColourOnlyDuringThePulses) {
  std::vector<std::uint32_t> pixels;
  ButtonFrame frame = settled(2);
  frame.sinceAppear = 650;  // halfway through the first pulse
  paintButton(frame, pixels);
  Pixel glow = at(pixels, 60, 54, 30);
  // Glow radius 27.46 with alpha 0.175, at a distance of about 24.5.
  EXPECT_NEAR(glow.alpha, 255 * 0.175 * (1 - (24.5 - 22.42) / 5.04), 3);
  EXPECT_NEAR(glow.green, glow.alpha * 176 / 255.0, 2);
  EXPECT_GT(glow.green, glow.red);
  for (double outside : {250.0, 1750.0}) {
    frame.sinceAppear = outside;
    paintButton(frame, pixels);
    expectNear(at(pixels, 60, 54, 30), {0, 0, 0, 0}, "no glow");
  }
}

TEST(ButtonPainter, TheAccentColourAndNothingForAnEmptySide) {
  std::vector<std::uint32_t> pixels;
  ButtonFrame red = settled();
  red.style = {0xFF, 0x00, 0x00, 0, 0};
  paintButton(red, pixels);
  Pixel disc = at(pixels, 60, 40, 40);
  EXPECT_EQ(disc.red, 255);
  EXPECT_NEAR(disc.green, 255 * 0.22 * (1 - 0.734), 1.5);
  red.side = 0;
  paintButton(red, pixels);
  EXPECT_TRUE(pixels.empty());
}

TEST(ButtonIcons, ShapesAtKnownPoints) {
  struct Case {
    int icon;
    double x, y;
    bool inside;
    const char* what;
  };
  const Case cases[] = {
      {0, -0.05, 0.05, true, "sparkle centre"},
      {0, 0.42, -0.42, true, "small sparkle"},
      {0, 0.6, 0.6, false, "between the points"},
      {1, 0, 0, true, "pencil body"},
      {1, 0.2687, -0.2687, false, "the cut before the end cap"},
      {1, 0.4, -0.4, true, "end cap"},
      {1, -0.42, 0.42, true, "tip"},
      {1, 0.3, 0.3, false, "beside the body"},
      {2, -0.212, 0.212, true, "wand stick"},
      {2, 0.28, -0.28, true, "wand's big star"},
      {2, 0.5, 0.3, true, "wand's small star"},
      {2, 0.2, 0.2, false, "beside the stick"},
      {3, 0, 0.2, true, "bubble"},
      {3, 0, -0.08, false, "middle dot"},
      {3, -0.28, -0.08, false, "left dot"},
      {3, -0.5, 0.6, true, "tail"},
      {3, -0.58, 0.68, true, "tail's corner"},
      {3, 0.5, 0.6, false, "below the bubble"},
  };
  for (const Case& c : cases) EXPECT_EQ(iconContains(c.icon, c.x, c.y), c.inside) << c.what;
}

}  // namespace
}  // namespace sorvane
