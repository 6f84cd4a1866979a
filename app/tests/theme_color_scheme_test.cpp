/*
 * Checks the colour code from the bottom up: conversion between packed ARGB and hue, chroma and
 * tone, then the schemes derived from a seed, then the softened containers and the frame colour
 * built on them. Many comparisons go through hexadecimal text, so that a failure prints readable
 * colours. The last test differs from the others in needing a reference file named by an
 * environment variable, and it fails when that variable is not set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "app/state/app_settings.h"
#include "app/theme/color_scheme.h"
#include "app/theme/hct.h"
#include "app/theme/theme_colors.h"

namespace sorvane::theme {
namespace {

// Pads to eight digits, so a colour with zero alpha keeps its leading zeros: 0x00123456 gives
// "00123456". The width applies to the next output only, which is why it is set just before the
// number.
std::string hex(std::uint32_t argb) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  out.width(8);
  out.fill('0');
  out << argb;
  return out.str();
}

constexpr std::uint32_t kDefaultAccent = 0xFF02B026;

// Steps of 15 give 18 values per channel, 0 to 255 inclusive, and so 5832 colours. The round trip
// must be exact to the last bit, and the assertion stops at the first colour that is not.
TEST(Hct, ReproducesEverySrgbColourFromItsOwnHueChromaAndTone) {
  // A lattice through the whole cube, corners and greys included.
  for (int r = 0; r <= 255; r += 15) {
    for (int g = 0; g <= 255; g += 15) {
      for (int b = 0; b <= 255; b += 15) {
        const std::uint32_t argb = 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) |
                                   (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
        const Hct hct = Hct::fromArgb(argb);
        ASSERT_EQ(hex(solveToArgb(hct.hue, hct.chroma, hct.tone)), hex(argb));
      }
    }
  }
}

TEST(Hct, ClampsChromaToTheGamutWhenAskedForTooMuch) {
  // Blue cannot have chroma 200 at tone 50: the answer keeps hue and tone.
  const Hct asked = Hct::fromArgb(0xFF0000FF);
  const Hct got = Hct::from(asked.hue, 200.0, 50.0);
  EXPECT_NEAR(got.tone, 50.0, 0.5);
  EXPECT_NEAR(got.hue, asked.hue, 2.0);
  // The two bounds belong together: below 200 shows that the chroma was reduced, above 50 that it
  // was not simply dropped to a grey.
  EXPECT_LT(got.chroma, 200.0);
  EXPECT_GT(got.chroma, 50.0);
}

TEST(Hct, MeasuresGreysAsToneOnly) {
  EXPECT_EQ(hex(argbFromLstar(50.0)), "FF777777");
  // The tolerance is needed because 8-bit greys are discrete: 0x77 lies at about 50.03, not at 50
  // exactly.
  EXPECT_NEAR(lstarFromArgb(0xFF777777), 50.0, 0.3);
  EXPECT_EQ(hex(argbFromLstar(100.0)), "FFFFFFFF");
  EXPECT_EQ(hex(argbFromLstar(0.0)), "FF000000");
  // CAM16 under these viewing conditions sees sRGB grey as a faint cyan.
  EXPECT_LT(Hct::fromArgb(0xFF777777).chroma, 2.0);
  EXPECT_NEAR(Hct::fromArgb(0xFF777777).hue, 209.5, 0.1);
}

TEST(ColorScheme, KeepsTheSeedAsPrimaryContainerOutsideTheMiddleTones) {
  // Tones 50..59 suit neither black nor white text: a seed there moves to 49
  // (light) or 60 (dark); any other seed is the container unchanged.
  for (const auto& accent : EnumTable<AccentColor>::entries) {
    const double seedTone = Hct::fromArgb(accent.color).tone;
    for (const bool dark : {false, true}) {
      const std::uint32_t container = schemeFor(accent.color, dark).primaryContainer;
      // The middle range is half open, so a seed at 59.9 is moved while one at exactly 60 is kept.
      // Moved colours are compared with tolerances, since rounding to 8-bit channels shifts tone
      // and hue slightly.
      if (seedTone < 50.0 || seedTone >= 60.0) {
        EXPECT_EQ(hex(container), hex(accent.color)) << accent.name << (dark ? " dark" : " light");
      } else {
        EXPECT_NEAR(lstarFromArgb(container), dark ? 60.0 : 49.0, 0.6) << accent.name << (dark ? " dark" : " light");
        EXPECT_NEAR(Hct::fromArgb(container).hue, Hct::fromArgb(accent.color).hue, 3.0) << accent.name;
      }
    }
  }
}

// Values of the default accent's scheme, checked once by hand against the
// reference's output; they catch regressions where node is not available.
TEST(ColorScheme, MatchesKnownRolesOfTheDefaultAccent) {
  const ColorScheme light = schemeFor(kDefaultAccent, false);
  EXPECT_FALSE(light.dark);
  EXPECT_EQ(hex(light.primary), "FF006E13");
  EXPECT_EQ(hex(light.onPrimary), "FFFFFFFF");
  EXPECT_EQ(hex(light.onPrimaryContainer), "FF003906");
  EXPECT_EQ(hex(light.secondaryContainer), "FFACF5A0");
  EXPECT_EQ(hex(light.tertiary), "FFB22156");
  EXPECT_EQ(hex(light.tertiaryContainer), "FFFF5E8E");
  EXPECT_EQ(hex(light.error), "FFBA1A1A");
  EXPECT_EQ(hex(light.surface), "FFF3FCEC");
  EXPECT_EQ(hex(light.onSurface), "FF161E14");
  EXPECT_EQ(hex(light.onSurfaceVariant), "FF3D4A3A");
  EXPECT_EQ(hex(light.outline), "FF6D7B68");
  EXPECT_EQ(hex(light.outlineVariant), "FFBCCBB5");
  EXPECT_EQ(hex(light.surfaceContainerLowest), "FFFFFFFF");
  EXPECT_EQ(hex(light.surfaceContainerHighest), "FFDCE5D5");
  EXPECT_EQ(hex(light.inverseSurface), "FF2A3328");

  const ColorScheme dark = schemeFor(kDefaultAccent, true);
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(hex(dark.primary), "FF52E253");
  EXPECT_EQ(hex(dark.onPrimary), "FF003A06");
  EXPECT_EQ(hex(dark.secondaryContainer), "FF0B5311");
  EXPECT_EQ(hex(dark.onSecondaryContainer), "FF80C676");
  EXPECT_EQ(hex(dark.tertiary), "FFFFB1C1");
  EXPECT_EQ(hex(dark.errorContainer), "FF93000A");
  EXPECT_EQ(hex(dark.surface), "FF0E150C");
  EXPECT_EQ(hex(dark.surfaceBright), "FF333B30");
  EXPECT_EQ(hex(dark.surfaceContainerLowest), "FF091007");
  EXPECT_EQ(hex(dark.outline), "FF879581");
}

TEST(ColorScheme, IgnoresTheSeedsAlpha) {
  // Masking turns FF02B026 into 0002B026; the whole schemes must still be equal, not just the
  // primary roles.
  EXPECT_EQ(schemeFor(kDefaultAccent & 0x00FFFFFF, true), schemeFor(kDefaultAccent, true));
}

TEST(ThemeColors, MixesEachChannelLinearlyAndRounds) {
  // Half of 255 is 127.5, which rounds up to 128, or 80 in hex. The next two lines pin the ends,
  // where the result must be one of the inputs unchanged.
  EXPECT_EQ(hex(mixArgb(0xFF000000, 0xFFFFFFFF, 0.5)), "FF808080");
  EXPECT_EQ(hex(mixArgb(0xFF123456, 0xFFABCDEF, 0.0)), "FF123456");
  EXPECT_EQ(hex(mixArgb(0xFF123456, 0xFFABCDEF, 1.0)), "FFABCDEF");
  // Alpha is mixed like the other channels: 255 * 0.3 = 76.5 becomes 77 (4D), 10 * 0.3 = 3 and 100
  // * 0.3 = 30 (1E).
  EXPECT_EQ(hex(mixArgb(0x00000000, 0xFF0A6400, 0.3)), "4D031E00");
}

TEST(ThemeColors, SoftensTheContainersOfTheDefaultAccent) {
  // Light: surface F3FCEC toward the accent 02B026 by 16 %; primary 006E13
  // toward black by 45 %.
  const ColorScheme light = themeSchemeFor(kDefaultAccent, false);
  // Red, for example, goes from 243 toward 2: 243 - 241 * 0.16 = 204.44, which rounds to 204, or
  // CC.
  EXPECT_EQ(hex(light.primaryContainer), "FFCCF0CC");
  EXPECT_EQ(hex(light.onPrimaryContainer), "FF003D0A");
  // The secondary container uses a weaker tint of 12 %: red is 243 - 241 * 0.12 = 214.08, or D6.
  EXPECT_EQ(hex(light.secondaryContainer), "FFD6F3D4");
  EXPECT_EQ(light.onSecondaryContainer, light.onPrimaryContainer);
  EXPECT_EQ(hex(light.primary), "FF006E13");

  // Dark: the tint is the primary rather than the accent, white the ink.
  const ColorScheme base = schemeFor(kDefaultAccent, true);
  const ColorScheme dark = themeSchemeFor(kDefaultAccent, true);
  EXPECT_EQ(dark.primaryContainer, mixArgb(base.surface, base.primary, 0.34));
  EXPECT_EQ(dark.secondaryContainer, mixArgb(base.surface, base.primary, 0.26));
  EXPECT_EQ(dark.onPrimaryContainer, mixArgb(base.primary, 0xFFFFFFFF, 0.70));
  EXPECT_EQ(dark.onSecondaryContainer, dark.onPrimaryContainer);
  EXPECT_NE(dark.primaryContainer, base.primaryContainer);

  // Putting the four softened roles back and comparing the whole scheme shows that nothing else
  // was changed, without naming the other roles.
  ColorScheme untouched = dark;
  untouched.primaryContainer = base.primaryContainer;
  untouched.onPrimaryContainer = base.onPrimaryContainer;
  untouched.secondaryContainer = base.secondaryContainer;
  untouched.onSecondaryContainer = base.onSecondaryContainer;
  EXPECT_EQ(untouched, base);
}

TEST(ThemeColors, FramesWithTheSurfaceMixedTowardTheSecondaryContainer) {
  const ColorScheme light = themeSchemeFor(kDefaultAccent, false);
  EXPECT_EQ(frameColor(light), mixArgb(light.surface, light.secondaryContainer, 0.6));
  // The red channel goes from F3 to D6 by 60 %: 243 - 29 * 0.6 = 225.6, rounded to 226, or E2.
  EXPECT_EQ(hex(frameColor(light)), "FFE2F7DE");
}

// Every role of every accent's scheme against the reference implementation's
// output, which run_reference_test.sh writes; that script is the only runner.
TEST(ColorSchemeReference, MatchesEveryRoleOfEveryAccentInLightAndDark) {
  const char* path = std::getenv("SORVANE_COLOR_REFERENCE");
  ASSERT_NE(path, nullptr) << "run through tools/color_reference/run_reference_test.sh";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;

  std::map<std::tuple<std::uint32_t, bool, std::string>, std::uint32_t> expected;
  std::string seedText, brightness, role, argbText;
  // A row is four words separated by white space: seed, brightness, role and colour, with both
  // colours in hex. A repeated key overwrites the earlier row, so duplicates do not add to the
  // size checked below.
  while (in >> seedText >> brightness >> role >> argbText) {
    ASSERT_TRUE(brightness == "light" || brightness == "dark") << brightness;
    const auto seed = static_cast<std::uint32_t>(std::stoul(seedText, nullptr, 16));
    expected[{seed, brightness == "dark", role}] = static_cast<std::uint32_t>(std::stoul(argbText, nullptr, 16));
  }

  std::set<std::uint32_t> accents;
  for (const auto& accent : EnumTable<AccentColor>::entries) accents.insert(accent.color);
  std::set<std::uint32_t> seeds;
  for (const auto& [key, value] : expected) seeds.insert(std::get<0>(key));
  // Comparing sets catches both an accent missing from the file and a seed that is no longer an
  // accent. The product in the next check is accents times two brightnesses times roles.
  ASSERT_EQ(seeds, accents) << "the reference must cover exactly the accent colours";
  ASSERT_EQ(expected.size(), accents.size() * 2 * kColorRoles.size()) << "the reference must cover every role";

  int equal = 0;
  for (const std::uint32_t seed : accents) {
    for (const bool dark : {false, true}) {
      const ColorScheme scheme = schemeFor(seed, dark);
      for (const ColorRoleEntry& entry : kColorRoles) {
        const auto found = expected.find({seed, dark, std::string(entry.name)});
        // This has to be an assertion, because the lines after it dereference the iterator. The
        // colour comparison only expects, so one run reports each role that differs.
        ASSERT_NE(found, expected.end()) << hex(seed) << ' ' << entry.name;
        EXPECT_EQ(hex(scheme.*entry.member), hex(found->second))
            << hex(seed) << (dark ? " dark " : " light ") << entry.name;
        if (scheme.*entry.member == found->second) ++equal;
      }
    }
  }
  std::cout << equal << " of " << expected.size() << " roles equal\n";
}

}  // namespace
}  // namespace sorvane::theme
