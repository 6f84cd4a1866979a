/*
 * Turns one seed colour and a dark flag into the ARGB values of a complete set of interface colour
 * roles. schemeFor has fidelityScheme derive six palettes from the seed, then asks argbOf for each
 * role's colour. argbOf takes the palette from ruleOf and the lightness from toneOf, which starts
 * at baseTone and shifts it where the contrast with the role's background falls short. That
 * background is itself a role, so toneOf recurses, passing accents and their containers to
 * pairTone, until it reaches a role with no background. The Scheme is only read once built, so
 * roles can be resolved in any order.
 */
#include "app/theme/color_scheme.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/theme/hct.h"

namespace sorvane::theme {
namespace {

constexpr double kPi = 3.141592653589793;

// Halves go toward positive infinity for negative input too: -2.5 gives -2, where std::round would
// give -3.
double roundHalfUp(double x) {
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1.0 : f;
}

// fmod keeps the sign of its first argument, so a negative remainder gets one full turn added: -30
// becomes 330, and 725 becomes 5.
double sanitizeDegrees(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  return degrees < 0 ? degrees + 360.0 : degrees;
}

// A hue and chroma; its tones differ only in lightness.
struct TonalPalette {
  double hue = 0.0;
  // The chroma asked for. A colour solved at a given tone may fall short of it, which is what
  // toneOfDesiredChroma searches around.
  double chroma = 0.0;

  // Drops the tone of the colour; only hue and chroma carry over.
  static TonalPalette of(const Hct& hct) { return {hct.hue, hct.chroma}; }
  std::uint32_t tone(double t) const { return solveToArgb(hue, chroma, t); }
  // Goes through ARGB and back, so the result describes the colour really produced, whose chroma
  // and tone may differ from those requested.
  Hct hct(double t) const { return Hct::fromArgb(tone(t)); }
};

// ---- Contrast between tones ----
//
// Contrast ratio as in WCAG, on relative luminance Y (0..100) derived from L*.

double ratioOfYs(double y1, double y2) {
  // Sorting the two makes the ratio symmetric and at least 1. White on black gives (100 + 5) / (0
  // + 5) = 21.
  const double lighter = std::max(y1, y2);
  const double darker = std::min(y1, y2);
  return (lighter + 5.0) / (darker + 5.0);
}

// Tones outside 0..100 are clamped first, so they count as black or white.
double ratioOfTones(double t1, double t2) {
  return ratioOfYs(yFromLstar(std::clamp(t1, 0.0, 100.0)), yFromLstar(std::clamp(t2, 0.0, 100.0)));
}

// A tone at least `ratio` lighter than `tone`, or -1 when there is none. The
// 0.4 of margin keeps the ratio after the tone is rounded into sRGB.
double lighterTone(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double darkY = yFromLstar(tone);
  // The contrast formula solved for the lighter luminance. From black at ratio 4.5 this is 4.5 * 5
  // - 5 = 17.5; from white it is 467.5, far beyond the range, so the result ends as -1.
  const double lightY = ratio * (darkY + 5.0) - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  if (realContrast < ratio && std::abs(realContrast - ratio) > 0.04) return -1.0;
  const double result = lstarFromY(lightY) + 0.4;
  return result < 0.0 || result > 100.0 ? -1.0 : result;
}

// Mirror of lighterTone: the same formula solved for the darker luminance, with the 0.4 of margin
// taken downward. From white at ratio 4.5 the luminance is 105 / 4.5 - 5, about 18.3; from black
// it comes out negative and the result is -1.
double darkerTone(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double lightY = yFromLstar(tone);
  const double darkY = (lightY + 5.0) / ratio - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  if (realContrast < ratio && std::abs(realContrast - ratio) > 0.04) return -1.0;
  const double result = lstarFromY(darkY) - 0.4;
  return result < 0.0 || result > 100.0 ? -1.0 : result;
}

// Replaces the -1 marker with white, so the returned tone may miss the ratio. foregroundTone
// therefore measures the contrast again instead of assuming it was reached.
double lighterToneOrWhite(double tone, double ratio) {
  const double t = lighterTone(tone, ratio);
  return t < 0.0 ? 100.0 : t;
}

// Black stands in when no darker tone reaches the ratio, with the same need to measure again.
double darkerToneOrBlack(double tone, double ratio) {
  const double t = darkerTone(tone, ratio);
  return t < 0.0 ? 0.0 : t;
}

// Below tone 60 (rounded) light text reads better than dark text, even where
// dark text would have the higher ratio.
bool prefersLightForeground(double tone) { return roundHalfUp(tone) < 60.0; }

// The tone for text on a background of tone bgTone, reaching `ratio` if
// possible, else getting as close as possible on the preferred side.
double foregroundTone(double bgTone, double ratio) {
  const double lighter = lighterToneOrWhite(bgTone, ratio);
  const double darker = darkerToneOrBlack(bgTone, ratio);
  // Measured on the tones actually obtained, since either may be the white or black fallback.
  const double lighterRatio = ratioOfTones(lighter, bgTone);
  const double darkerRatio = ratioOfTones(darker, bgTone);
  if (prefersLightForeground(bgTone)) {
    // When both sides miss the ratio by nearly the same amount, a slightly better dark tone is not
    // worth giving up the preferred light one.
    const bool negligibleDifference =
        std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
    // The preference yields when only the dark side succeeds. For a background of tone 50 at ratio
    // 4.5, white reaches about 4.48 while a tone near 1.4 reaches about 4.54, so the dark tone is
    // returned.
    return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighter : darker;
  }
  // The dark side wins ties here, and wins outright once it reaches the ratio, even if the light
  // side contrasts more.
  return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// ---- Palettes derived from the seed ----

// Temperature on a cold (-0.5) to warm scale, from the colour's CIELAB hue
// and chroma: warmest near hue 50 (orange), coldest opposite it.
double rawTemperature(const Hct& color) {
  const std::uint32_t argb = color.argb;
  // Undoes the sRGB transfer curve for one 0..255 channel and scales the result to 0..100, the
  // range the XYZ white point below is expressed in.
  auto linear = [](int c) {
    const double n = c / 255.0;
    return n <= 0.040449936 ? n / 12.92 * 100.0 : std::pow((n + 0.055) / 1.055, 2.4) * 100.0;
  };
  const double r = linear(static_cast<int>((argb >> 16) & 0xFF));
  const double g = linear(static_cast<int>((argb >> 8) & 0xFF));
  const double b = linear(static_cast<int>(argb & 0xFF));
  // Linear RGB to XYZ. Dividing by 95.047, 100 and 108.883 further down relates the result to the
  // D65 white point, which CIELAB needs.
  const double x = 0.41233895 * r + 0.35762064 * g + 0.18051042 * b;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = 0.01932141 * r + 0.11916382 * g + 0.95034478 * b;
  auto labF = [](double t) {
    constexpr double kEpsilon = 216.0 / 24389.0;
    constexpr double kKappa = 24389.0 / 27.0;
    // The cube root is replaced by a straight line near zero, as CIELAB defines it, which keeps
    // very dark colours well behaved.
    return t > kEpsilon ? std::pow(t, 1.0 / 3.0) : (kKappa * t + 16.0) / 116.0;
  };
  const double fx = labF(x / 95.047);
  const double fy = labF(y / 100.0);
  const double fz = labF(z / 108.883);
  const double labA = 500.0 * (fx - fy);
  const double labB = 200.0 * (fy - fz);
  // atan2 gives an angle from -180 to 180 degrees once converted, hence the wrap into one positive
  // turn.
  const double hue = sanitizeDegrees(std::atan2(labB, labA) * 180.0 / kPi);
  const double chroma = std::sqrt(labA * labA + labB * labB);
  // A grey has almost no chroma and lands near -0.5 whatever its hue. At chroma 50 the swing is
  // about 1.3, so hue 50 gives about 0.8 and hue 230 about -1.8.
  return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(sanitizeDegrees(hue - 50.0) * kPi / 180.0);
}

// Tests the arc that runs upward from a to b, ends included, wrapping through 0 when a is not
// below b. From 350 to 20, the angles 355 and 10 are inside and 100 is not. With a equal to b
// every angle is inside.
bool isBetween(double angle, double a, double b) { return a < b ? a <= angle && angle <= b : a <= angle || angle <= b; }

// The colour of the input's chroma and tone whose place between the coldest
// and the warmest hue mirrors the input's, searched on the other side of the
// hue circle.
Hct complementOf(const Hct& input) {
  std::vector<Hct> byHue;
  std::vector<double> tempByHue;
  byHue.reserve(361);
  // Both 0 and 360 are stored although they are the same hue: a hue such as 359.7 rounds to index
  // 360, which must exist.
  for (int hue = 0; hue <= 360; ++hue) {
    byHue.push_back(Hct::from(hue, input.chroma, input.tone));
    tempByHue.push_back(rawTemperature(byHue.back()));
  }
  const double inputTemp = rawTemperature(input);
  // The coldest and warmest of the hue circle and the input; the first of
  // equals wins, the input counting last.
  std::size_t coldest = 0;
  std::size_t warmest = 0;
  for (std::size_t i = 1; i < tempByHue.size(); ++i) {
    // The strict test keeps the first of equally cold hues, while >= in the next line moves on to
    // the last of equally warm ones.
    if (tempByHue[i] < tempByHue[coldest]) coldest = i;
    if (tempByHue[i] >= tempByHue[warmest]) warmest = i;
  }
  double coldestHue = byHue[coldest].hue;
  double coldestTemp = tempByHue[coldest];
  double warmestHue = byHue[warmest].hue;
  double warmestTemp = tempByHue[warmest];
  // The input joins the comparison so that its temperature cannot lie outside the range and its
  // relative place stays within 0..1.
  if (inputTemp < coldestTemp) {
    coldestHue = input.hue;
    coldestTemp = inputTemp;
  }
  if (inputTemp >= warmestTemp) {
    warmestHue = input.hue;
    warmestTemp = inputTemp;
  }
  const double range = warmestTemp - coldestTemp;
  // Place on the scale from coldest (0) to warmest (1). Equal temperatures all round would divide
  // by zero, so the middle is taken.
  const double inputRelative = range == 0.0 ? 0.5 : (inputTemp - coldestTemp) / range;
  // Finds which of the two arcs between the extremes holds the input; the search then runs along
  // the other one. With the coldest hue at 230 and the warmest at 50, an input at 20 lies on the
  // arc from 230 up through 0 to 50, so the search goes from 50 to 230.
  const bool coldToWarm = isBetween(input.hue, coldestHue, warmestHue);
  const double startHue = coldToWarm ? warmestHue : coldestHue;
  const double endHue = coldToWarm ? coldestHue : warmestHue;
  // Mirrors the place: an input at 0.3 looks for a hue at 0.7.
  const double wantedRelative = 1.0 - inputRelative;
  double smallestError = 1000.0;
  // The fallback if no candidate beats the starting error. That happens when all temperatures are
  // equal: the division by a zero range below yields NaN, and a comparison with NaN is false.
  std::size_t answer = static_cast<std::size_t>(roundHalfUp(input.hue));
  for (int step = 0; step <= 360; ++step) {
    // startHue need not be whole, so the steps keep its fraction and the table index is rounded
    // separately.
    const double hue = sanitizeDegrees(startHue + step);
    if (!isBetween(hue, startHue, endHue)) continue;
    const std::size_t candidate = static_cast<std::size_t>(roundHalfUp(hue));
    const double relative = (tempByHue[candidate] - coldestTemp) / range;
    const double error = std::abs(wantedRelative - relative);
    // The strict test keeps the candidate met first, nearest to startHue, when errors are equal.
    if (error < smallestError) {
      smallestError = error;
      answer = candidate;
    }
  }
  return byHue[answer];
}

// Dark yellow-greens read as unpleasant (bile, mould); such colours are
// lifted to tone 70 where they read as light khaki instead.
bool isDisliked(const Hct& hct) {
  // Each value is rounded before it is compared, so the limits sit at halves: hue 89.5 counts as
  // 90 and is inside, chroma 16.4 counts as 16 and is not, and tone 64.5 counts as 65 and is not.
  const double hue = roundHalfUp(hct.hue);
  return hue >= 90.0 && hue <= 111.0 && roundHalfUp(hct.chroma) > 16.0 && roundHalfUp(hct.tone) < 65.0;
}

// Rebuilds the colour from the same hue and chroma at tone 70; any other colour is returned
// unchanged.
Hct fixIfDisliked(const Hct& hct) { return isDisliked(hct) ? Hct::from(hct.hue, hct.chroma, 70.0) : hct; }

// The tone nearest `tone`, stepping away in one direction, at which the
// palette comes closest to its own chroma: light palettes of high chroma
// cannot reach it at tone 90, so the container moves toward the mid tones.
double toneOfDesiredChroma(const TonalPalette& palette, double tone, bool byDecreasingTone) {
  double answer = tone;
  Hct closest = Hct::from(palette.hue, palette.chroma, tone);
  // If the chroma is already reached at the starting tone, that tone is returned as it is.
  if (closest.chroma < palette.chroma) {
    double chromaPeak = closest.chroma;
    while (closest.chroma < palette.chroma) {
      // One whole tone per round. For a wanted chroma of 30 with 28 at tone 90, 29 at 89 and 29.7
      // at 88, the last is within 0.4 and 88 is returned.
      answer += byDecreasingTone ? -1.0 : 1.0;
      const Hct candidate = Hct::from(palette.hue, palette.chroma, answer);
      // Falling chroma means the peak has been passed and going on would not help. The answer has
      // already moved, so it is the tone tried last, one step beyond the previous candidate.
      if (chromaPeak > candidate.chroma) break;
      if (std::abs(candidate.chroma - palette.chroma) < 0.4) break;
      if (std::abs(candidate.chroma - palette.chroma) < std::abs(closest.chroma - palette.chroma)) closest = candidate;
      chromaPeak = std::max(chromaPeak, candidate.chroma);
    }
  }
  return answer;
}

// ---- Roles ----

enum class Role {
  // A new role needs a case in ruleOf and baseTone, and, to reach callers, a ColorScheme member
  // with a set call in schemeFor and an entry in kColorRoles. A role without its cases would
  // silently get the neutral palette and tone 0.
  background,
  onBackground,
  surface,
  surfaceDim,
  surfaceBright,
  surfaceContainerLowest,
  surfaceContainerLow,
  surfaceContainer,
  surfaceContainerHigh,
  surfaceContainerHighest,
  onSurface,
  surfaceVariant,
  onSurfaceVariant,
  inverseSurface,
  inverseOnSurface,
  outline,
  outlineVariant,
  shadow,
  scrim,
  surfaceTint,
  primary,
  onPrimary,
  primaryContainer,
  onPrimaryContainer,
  inversePrimary,
  secondary,
  onSecondary,
  secondaryContainer,
  onSecondaryContainer,
  tertiary,
  onTertiary,
  tertiaryContainer,
  onTertiaryContainer,
  error,
  onError,
  errorContainer,
  onErrorContainer,
};

// Lets a RoleRule name a palette without holding one; Scheme::palette turns the name into the
// actual palette.
enum class PaletteKind { primary, secondary, tertiary, neutral, neutralVariant, error };

// fidelityScheme fills this by position, so the order of the members matters there.
struct Scheme {
  bool dark;
  // The seed itself. Its tone is still needed after the palettes exist, because the primary and
  // tertiary containers are placed by it.
  Hct source;
  TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;

  const TonalPalette& palette(PaletteKind kind) const {
    switch (kind) {
      case PaletteKind::primary:
        return primary;
      case PaletteKind::secondary:
        return secondary;
      case PaletteKind::tertiary:
        return tertiary;
      case PaletteKind::neutral:
        return neutral;
      case PaletteKind::neutralVariant:
        return neutralVariant;
      case PaletteKind::error:
        return error;
    }
    // The switch covers all the enumerators; this return serves a value outside them.
    return neutral;
  }
};

// How a role is placed: its palette, whether it is drawn behind other roles,
// the role it must contrast with and the contrast ratio wanted at standard
// contrast, and for a role paired with its container, the pair.
struct RoleRule {
  PaletteKind palette;
  bool isBackground = false;
  // Empty means the base tone is used without any contrast check. A background must not lead back
  // to the role itself, or toneOf would recurse without end.
  std::optional<Role> background;
  double ratio = 0.0;
  // For an accent and its container: the container, which stays nearer the
  // background by at least kPairDelta of tone.
  std::optional<Role> pairContainer;
  // Set together with pairContainer: toneOf tests only the container, and pairTone then reads the
  // container, this field and background without checking them.
  std::optional<Role> pairAccent;
};

constexpr double kPairDelta = 10.0;

// The surface a role sits on when it may sit on any: the one that contrasts
// least with it.
Role highestSurface(const Scheme& s) { return s.dark ? Role::surfaceBright : Role::surfaceDim; }

// The dark value comes first; swapping the two arguments would exchange the themes.
double dl(const Scheme& s, double darkTone, double lightTone) { return s.dark ? darkTone : lightTone; }

RoleRule ruleOf(Role role, const Scheme& s) {
  // Tone 24 in dark and 87 in light, the surface tones closest to the text placed on them. Text
  // that contrasts enough here does at least as well on the other surface and surfaceContainer
  // roles.
  const Role hs = highestSurface(s);
  using P = PaletteKind;
  switch (role) {
    case Role::background:
    case Role::surface:
    case Role::surfaceDim:
    case Role::surfaceBright:
    case Role::surfaceContainerLowest:
    case Role::surfaceContainerLow:
    case Role::surfaceContainer:
    case Role::surfaceContainerHigh:
    case Role::surfaceContainerHighest:
      return {P::neutral, true, std::nullopt, 0.0, {}, {}};
    case Role::onBackground:
      return {P::neutral, false, Role::background, 3.0, {}, {}};
    case Role::onSurface:
      return {P::neutral, false, hs, 7.0, {}, {}};
    case Role::surfaceVariant:
      return {P::neutralVariant, true, std::nullopt, 0.0, {}, {}};
    case Role::onSurfaceVariant:
      return {P::neutralVariant, false, hs, 4.5, {}, {}};
    case Role::inverseSurface:
      return {P::neutral, false, std::nullopt, 0.0, {}, {}};
    case Role::inverseOnSurface:
      return {P::neutral, false, Role::inverseSurface, 7.0, {}, {}};
    case Role::outline:
      return {P::neutralVariant, false, hs, 3.0, {}, {}};
    case Role::outlineVariant:
      // Two tones always have a ratio of at least 1, so this outline keeps its base tone.
      return {P::neutralVariant, false, hs, 1.0, {}, {}};
    case Role::shadow:
    case Role::scrim:
      return {P::neutral, false, std::nullopt, 0.0, {}, {}};
    case Role::surfaceTint:
      return {P::primary, true, std::nullopt, 0.0, {}, {}};
    case Role::primary:
    case Role::primaryContainer:
      // Both halves of a pair share one rule apart from the ratio, and both carry the full pair so
      // that pairTone can compute them together. The container's 1.0 is met by any tone, so only
      // the accent has to stand out from the surface.
      return {P::primary, true, hs, role == Role::primary ? 4.5 : 1.0, Role::primaryContainer, Role::primary};
    case Role::onPrimary:
      return {P::primary, false, Role::primary, 7.0, {}, {}};
    case Role::onPrimaryContainer:
      return {P::primary, false, Role::primaryContainer, 4.5, {}, {}};
    case Role::inversePrimary:
      return {P::primary, false, Role::inverseSurface, 4.5, {}, {}};
    case Role::secondary:
    case Role::secondaryContainer:
      return {P::secondary, true, hs, role == Role::secondary ? 4.5 : 1.0, Role::secondaryContainer, Role::secondary};
    case Role::onSecondary:
      return {P::secondary, false, Role::secondary, 7.0, {}, {}};
    case Role::onSecondaryContainer:
      return {P::secondary, false, Role::secondaryContainer, 4.5, {}, {}};
    case Role::tertiary:
    case Role::tertiaryContainer:
      return {P::tertiary, true, hs, role == Role::tertiary ? 4.5 : 1.0, Role::tertiaryContainer, Role::tertiary};
    case Role::onTertiary:
      return {P::tertiary, false, Role::tertiary, 7.0, {}, {}};
    case Role::onTertiaryContainer:
      return {P::tertiary, false, Role::tertiaryContainer, 4.5, {}, {}};
    case Role::error:
    case Role::errorContainer:
      return {P::error, true, hs, role == Role::error ? 4.5 : 1.0, Role::errorContainer, Role::error};
    case Role::onError:
      return {P::error, false, Role::error, 7.0, {}, {}};
    case Role::onErrorContainer:
      return {P::error, false, Role::errorContainer, 4.5, {}, {}};
  }
  return {P::neutral, false, std::nullopt, 0.0, {}, {}};
}

// The tone a role asks for before contrast is enforced.
double baseTone(Role role, const Scheme& s) {
  switch (role) {
    // In each dl call the first number is for dark and the second for light.
    case Role::background:
    case Role::surface:
      return dl(s, 6, 98);
    case Role::surfaceDim:
      return dl(s, 6, 87);
    case Role::surfaceBright:
      return dl(s, 24, 98);
    case Role::surfaceContainerLowest:
      return dl(s, 4, 100);
    case Role::surfaceContainerLow:
      return dl(s, 10, 96);
    case Role::surfaceContainer:
      return dl(s, 12, 94);
    case Role::surfaceContainerHigh:
      return dl(s, 17, 92);
    case Role::surfaceContainerHighest:
      return dl(s, 22, 90);
    case Role::onBackground:
    case Role::onSurface:
      return dl(s, 90, 10);
    case Role::surfaceVariant:
      return dl(s, 30, 90);
    case Role::onSurfaceVariant:
      return dl(s, 80, 30);
    case Role::inverseSurface:
      return dl(s, 90, 20);
    case Role::inverseOnSurface:
      return dl(s, 20, 95);
    case Role::outline:
      return dl(s, 60, 50);
    case Role::outlineVariant:
      return dl(s, 30, 80);
    case Role::shadow:
    case Role::scrim:
      return 0;
    case Role::surfaceTint:
    case Role::primary:
    case Role::secondary:
    case Role::tertiary:
    case Role::error:
      return dl(s, 80, 40);
    case Role::onPrimary:
    case Role::onSecondary:
    case Role::onTertiary:
    case Role::onError:
      return dl(s, 20, 100);
    case Role::inversePrimary:
      return dl(s, 40, 80);
    // Fidelity keeps the seed itself as the primary container.
    case Role::primaryContainer:
      return s.source.tone;
    case Role::secondaryContainer:
      // The search moves toward the mid tones: down from 90 in light, up from 30 in dark.
      return toneOfDesiredChroma(s.secondary, dl(s, 30, 90), !s.dark);
    case Role::tertiaryContainer:
      // Only the tone is taken from the corrected colour; the hue and chroma still come from the
      // tertiary palette when argbOf solves it.
      return fixIfDisliked(s.tertiary.hct(s.source.tone)).tone;
    case Role::errorContainer:
      return dl(s, 30, 90);
    case Role::onPrimaryContainer:
      // Uses the container's base tone, before pairTone may move it. toneOf later checks the
      // result against the final container tone and recomputes it if the ratio is missed.
      return foregroundTone(baseTone(Role::primaryContainer, s), 4.5);
    case Role::onSecondaryContainer:
      return foregroundTone(baseTone(Role::secondaryContainer, s), 4.5);
    case Role::onTertiaryContainer:
      return foregroundTone(baseTone(Role::tertiaryContainer, s), 4.5);
    case Role::onErrorContainer:
      return dl(s, 90, 30);
  }
  return 0;
}

// Declared ahead because pairTone and toneOf call each other: pairTone needs the tone of the
// surface, and toneOf hands paired roles to pairTone.
double toneOf(Role role, const Scheme& s);

// An accent and its container: each first gets its own contrast with the
// surface, then the container is kept nearer the surface and the accent at
// least kPairDelta further away, and neither may land in tones 50..59, where
// neither black nor white text reaches good contrast.
double pairTone(Role role, const RoleRule& rule, const Scheme& s) {
  const double bgTone = toneOf(*rule.background, s);
  const Role nearer = *rule.pairContainer;
  const Role farther = *rule.pairAccent;
  // Sign of the way leading off the surface: lighter in dark, darker in light. Multiplying a
  // difference by it lets one comparison serve both themes.
  const double direction = s.dark ? 1.0 : -1.0;
  // The rule passed in belongs to just one of the two roles, so both ratios are looked up here.
  const double nearerRatio = ruleOf(nearer, s).ratio;
  const double fartherRatio = ruleOf(farther, s).ratio;
  const double nearerBase = baseTone(nearer, s);
  const double fartherBase = baseTone(farther, s);
  // The base tone stays if it already contrasts enough; a new one is computed only when it falls
  // short.
  double nTone = ratioOfTones(bgTone, nearerBase) >= nearerRatio ? nearerBase : foregroundTone(bgTone, nearerRatio);
  double fTone = ratioOfTones(bgTone, fartherBase) >= fartherRatio ? fartherBase : foregroundTone(bgTone, fartherRatio);
  // In light with a seed of tone 40, container and accent both start at 40. The accent moves to 30
  // and the container stays, since it should keep the seed's tone where possible.
  if ((fTone - nTone) * direction < kPairDelta) {
    fTone = std::clamp(nTone + kPairDelta * direction, 0.0, 100.0);
    // The clamp can use up the accent's room, and then the container gives way. In light with a
    // seed of tone 5, the accent would go to -5, stops at 0, and the container moves to 10.
    if ((fTone - nTone) * direction < kPairDelta) nTone = std::clamp(fTone - kPairDelta * direction, 0.0, 100.0);
  }
  if (50.0 <= nTone && nTone < 60.0) {
    if (direction > 0) {
      nTone = 60.0;
      fTone = std::max(fTone, nTone + kPairDelta * direction);
    } else {
      // In light a container at 55 drops to 49, and an accent at 40 then drops to 39 so the gap of
      // 10 survives. In dark the container goes up to 60 and the accent to at least 70.
      nTone = 49.0;
      fTone = std::min(fTone, nTone + kPairDelta * direction);
    }
  } else if (50.0 <= fTone && fTone < 60.0) {
    fTone = direction > 0 ? 60.0 : 49.0;
  }
  // The whole pair is worked out whichever half was asked for, so separate calls for the two
  // halves agree with each other.
  return role == nearer ? nTone : fTone;
}

double toneOf(Role role, const Scheme& s) {
  const RoleRule rule = ruleOf(role, s);
  // Must come before the general path, which would place an accent without regard to its
  // container.
  if (rule.pairContainer) return pairTone(role, rule, s);
  double tone = baseTone(role, s);
  if (!rule.background) return tone;
  const double bgTone = toneOf(*rule.background, s);
  // Compares with the background's final tone, not its base tone. In light with a seed of tone 5,
  // the container ends at 10; the text tone of about 52.2 chosen for 5 reaches only about 4.1
  // there, so it is recomputed to about 55.
  if (ratioOfTones(bgTone, tone) < rule.ratio) tone = foregroundTone(bgTone, rule.ratio);
  if (rule.isBackground && 50.0 <= tone && tone < 60.0) tone = ratioOfTones(49.0, bgTone) >= rule.ratio ? 49.0 : 60.0;
  return tone;
}

// Nothing is cached: each call resolves the chain of backgrounds anew, so all the palettes in s
// must be in place first.
std::uint32_t argbOf(Role role, const Scheme& s) { return s.palette(ruleOf(role, s).palette).tone(toneOf(role, s)); }

Scheme fidelityScheme(std::uint32_t seedArgb, bool dark) {
  // Forces full opacity, so the seed's alpha has no influence on the scheme.
  const Hct source = Hct::fromArgb(seedArgb | 0xFF000000u);
  Scheme s{dark, source, {}, {}, {}, {}, {}, {}};
  s.primary = {source.hue, source.chroma};
  // Removes 32 of chroma but leaves at least half, the two being equal at 64: chroma 48 gives 24
  // by halving, and chroma 80 gives 48 by subtraction.
  s.secondary = {source.hue, std::max(source.chroma - 32.0, source.chroma * 0.5)};
  // The dislike check comes before the tone is dropped, since it depends on the tone; the palette
  // keeps the hue and chroma of the corrected colour.
  s.tertiary = TonalPalette::of(fixIfDisliked(complementOf(source)));
  // A faint trace of the seed's hue: chroma 48 gives 6 here and 10 for the variant below.
  s.neutral = {source.hue, source.chroma / 8.0};
  s.neutralVariant = {source.hue, source.chroma / 8.0 + 4.0};
  // Fixed, so the error colours keep the same hue whatever the seed is.
  s.error = {25.0, 84.0};
  return s;
}

}  // namespace

// Pairs each role's name with its ColorScheme member, so code can go through the colours or look
// one up by name. The size is written out: more entries than 37 do not compile, while fewer leave
// value-initialised ones at the end.
const std::array<ColorRoleEntry, 37> kColorRoles{{
    {"primary", &ColorScheme::primary},
    {"onPrimary", &ColorScheme::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    {"inversePrimary", &ColorScheme::inversePrimary},
    {"secondary", &ColorScheme::secondary},
    {"onSecondary", &ColorScheme::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    {"tertiary", &ColorScheme::tertiary},
    {"onTertiary", &ColorScheme::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    {"error", &ColorScheme::error},
    {"onError", &ColorScheme::onError},
    {"errorContainer", &ColorScheme::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer},
    {"background", &ColorScheme::background},
    {"onBackground", &ColorScheme::onBackground},
    {"surface", &ColorScheme::surface},
    {"onSurface", &ColorScheme::onSurface},
    {"surfaceVariant", &ColorScheme::surfaceVariant},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    {"surfaceDim", &ColorScheme::surfaceDim},
    {"surfaceBright", &ColorScheme::surfaceBright},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"inverseSurface", &ColorScheme::inverseSurface},
    {"inverseOnSurface", &ColorScheme::inverseOnSurface},
    {"outline", &ColorScheme::outline},
    {"outlineVariant", &ColorScheme::outlineVariant},
    {"shadow", &ColorScheme::shadow},
    {"scrim", &ColorScheme::scrim},
    {"surfaceTint", &ColorScheme::surfaceTint},
}};

ColorScheme schemeFor(std::uint32_t seedArgb, bool dark) {
  const Scheme s = fidelityScheme(seedArgb, dark);
  ColorScheme c;
  c.dark = dark;
  // Takes a pointer to member so that one helper can fill any field. The member and the role are
  // matched by hand in each call below, and the compiler cannot notice a mismatched pair. The
  // order of the calls does not matter, because argbOf reads only s and not the colours already
  // stored in c.
  const auto set = [&](std::uint32_t ColorScheme::*member, Role role) { c.*member = argbOf(role, s); };
  set(&ColorScheme::primary, Role::primary);
  set(&ColorScheme::onPrimary, Role::onPrimary);
  set(&ColorScheme::primaryContainer, Role::primaryContainer);
  set(&ColorScheme::onPrimaryContainer, Role::onPrimaryContainer);
  set(&ColorScheme::inversePrimary, Role::inversePrimary);
  set(&ColorScheme::secondary, Role::secondary);
  set(&ColorScheme::onSecondary, Role::onSecondary);
  set(&ColorScheme::secondaryContainer, Role::secondaryContainer);
  set(&ColorScheme::onSecondaryContainer, Role::onSecondaryContainer);
  set(&ColorScheme::tertiary, Role::tertiary);
  set(&ColorScheme::onTertiary, Role::onTertiary);
  set(&ColorScheme::tertiaryContainer, Role::tertiaryContainer);
  set(&ColorScheme::onTertiaryContainer, Role::onTertiaryContainer);
  set(&ColorScheme::error, Role::error);
  set(&ColorScheme::onError, Role::onError);
  set(&ColorScheme::errorContainer, Role::errorContainer);
  set(&ColorScheme::onErrorContainer, Role::onErrorContainer);
  set(&ColorScheme::background, Role::background);
  set(&ColorScheme::onBackground, Role::onBackground);
  set(&ColorScheme::surface, Role::surface);
  set(&ColorScheme::onSurface, Role::onSurface);
  set(&ColorScheme::surfaceVariant, Role::surfaceVariant);
  set(&ColorScheme::onSurfaceVariant, Role::onSurfaceVariant);
  set(&ColorScheme::surfaceDim, Role::surfaceDim);
  set(&ColorScheme::surfaceBright, Role::surfaceBright);
  set(&ColorScheme::surfaceContainerLowest, Role::surfaceContainerLowest);
  set(&ColorScheme::surfaceContainerLow, Role::surfaceContainerLow);
  set(&ColorScheme::surfaceContainer, Role::surfaceContainer);
  set(&ColorScheme::surfaceContainerHigh, Role::surfaceContainerHigh);
  set(&ColorScheme::surfaceContainerHighest, Role::surfaceContainerHighest);
  set(&ColorScheme::inverseSurface, Role::inverseSurface);
  set(&ColorScheme::inverseOnSurface, Role::inverseOnSurface);
  set(&ColorScheme::outline, Role::outline);
  set(&ColorScheme::outlineVariant, Role::outlineVariant);
  set(&ColorScheme::shadow, Role::shadow);
  set(&ColorScheme::scrim, Role::scrim);
  set(&ColorScheme::surfaceTint, Role::surfaceTint);
  return c;
}

}  // namespace sorvane::theme
