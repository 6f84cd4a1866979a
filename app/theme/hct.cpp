/*
 * Converts between opaque sRGB colours and hue, chroma and tone, where hue and chroma follow CAM16
 * and tone is CIE L*. The forward path linearizes the channels, applies the cone response and
 * reads hue and chroma from it. The way back, solveToArgb, tries Newton's method first and falls
 * back to a search on the surface of the sRGB cube. Hct::from then measures the colour it got, so
 * its fields describe the 8-bit result and not the request. Viewing conditions and channel
 * boundaries are built once on first use and only read afterwards.
 */
#include "app/theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sorvane::theme {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = 3.141592653589793;

// Linear sRGB (0..100) to CIE XYZ, D65.
constexpr Mat3 kSrgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
// The luminance row of kSrgbToXyz.
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};
// Linear white (100, 100, 100) maps to this point through kSrgbToXyz, so both must change
// together.
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};
// CAM16's chromatic adaptation (XYZ to cone-like responses).
constexpr Mat3 kCat16{{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};

Vec3 multiply(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The product applies b first and then a, which matters where scaling and colour matrices are
// chained.
Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

// Cofactors divided by the determinant, so m must not be singular. c00, c01 and c02 serve both the
// determinant and the first column of the result.
Mat3 inverse(const Mat3& m) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  return {{
      {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
      {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
      {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
  }};
}

double signum(double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }

// Rounds halves up, as the colour tables this code is checked against do.
double roundHalfUp(double x) {
  // Unlike std::round, this takes -0.5 to 0 and not to -1; 2.5 becomes 3.
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1.0 : f;
}

// fmod keeps the sign of its input, so -30 stays -30 and needs the extra turn to become 330.
double sanitizeDegrees(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  return degrees < 0 ? degrees + 360.0 : degrees;
}

// The four added turns keep the fmod input non-negative for angles down to -8 pi, well beyond the
// hue differences passed in here.
double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8, kPi * 2); }

// The sRGB curve is a straight line near black: component 10 (0.0392) still takes the line, 11
// (0.0431) the power.
double linearized(int component) {
  const double normalized = component / 255.0;
  return normalized <= 0.040449936 ? normalized / 12.92 * 100.0 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Gamma-encoded value in 0..255, before rounding.
double trueDelinearized(double linear) {
  // Negative input takes the linear branch, so pow is not given a negative base.
  const double normalized = linear / 100.0;
  const double encoded = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return encoded * 255.0;
}

// Clamping absorbs small overshoots, such as the 100.01 findResultByJ tolerates, and keeps a
// channel from spilling into its neighbour when packed.
int delinearized(double linear) {
  return static_cast<int>(std::clamp(roundHalfUp(trueDelinearized(linear)), 0.0, 255.0));
}

// Channels must already be in 0..255. The forced alpha means a packed colour is never 0, which
// lets findResultByJ use 0 for failure.
std::uint32_t argbFromRgb(int r, int g, int b) {
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
         static_cast<std::uint32_t>(b);
}

std::uint32_t argbFromLinrgb(const Vec3& linrgb) {
  return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 linrgbFromArgb(std::uint32_t argb) {
  return {linearized(static_cast<int>((argb >> 16) & 0xFF)), linearized(static_cast<int>((argb >> 8) & 0xFF)),
          linearized(static_cast<int>(argb & 0xFF))};
}

// The cube root and the straight line of L* meet here, at (6/29) cubed, which corresponds to L* =
// 8.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

double labF(double t) { return t > kLabEpsilon ? std::pow(t, 1.0 / 3.0) : (kLabKappa * t + 16.0) / 116.0; }

// Tests the cube rather than ft itself, so the same threshold as in labF picks the matching
// branch. L* 50 gives ft = 66/116, whose cube is about 0.184, hence Y of about 18.4.
double labInvF(double ft) {
  const double ft3 = ft * ft * ft;
  return ft3 > kLabEpsilon ? ft3 : (116.0 * ft - 16.0) / kLabKappa;
}

double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }

// The CAM16 viewing conditions every colour here is seen in.
struct ViewingConditions {
  // aw is the response of white that lightness is measured against, and c times z is the exponent
  // of J. nc and ncb scale chroma, and fl adjusts responses to the adapting luminance. Forward and
  // inverse formulas must use the same values or colours will not round-trip.
  double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
  Vec3 rgbD;
  Mat3 scaledDiscountFromLinrgb;  // linear sRGB to adapted, discounted, fl-scaled responses
  Mat3 linrgbFromScaledDiscount;
};

ViewingConditions makeViewingConditions() {
  ViewingConditions vc{};
  // About 11.7: mid-grey L* 50 has Y near 18.4, multiplied by 200 / pi / 100.
  const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
  const double backgroundLstar = 50.0;
  const double surround = 2.0;
  const Vec3 white = multiply(kCat16, kWhitePointD65);
  const double f = 0.8 + surround / 10.0;
  // A surround of 2 makes f 1.0, which lands at the upper end of the first range, c = 0.69.
  vc.c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
  // Degree of adaptation to the white point, about 0.85 here. 1 would discount the white fully and
  // 0 not at all.
  double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
  d = std::clamp(d, 0.0, 1.0);
  vc.nc = f;
  for (int i = 0; i < 3; ++i) vc.rgbD[i] = d * (100.0 / white[i]) + 1.0 - d;
  const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
  const double k4 = k * k * k * k;
  const double k4F = 1.0 - k4;
  vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
  vc.n = yFromLstar(backgroundLstar) / kWhitePointD65[1];
  vc.z = 1.48 + std::sqrt(vc.n);
  vc.nbb = 0.725 / std::pow(vc.n, 0.2);
  vc.ncb = vc.nbb;
  Vec3 rgbA{};
  // The same compression as chromaticAdaptation, without sign handling because the responses of
  // white are positive.
  for (int i = 0; i < 3; ++i) {
    const double factor = std::pow(vc.fl * vc.rgbD[i] * white[i] / 100.0, 0.42);
    rgbA[i] = 400.0 * factor / (factor + 27.13);
  }
  // Has the same weights as p2 times nbb in camHueChroma, so white itself gets ac equal to aw and
  // therefore J = 100.
  vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
  vc.fLRoot = std::pow(vc.fl, 0.25);
  Mat3 scale{};
  // Folds discount, fl and the division by 100 into one diagonal matrix. chromaticAdaptation
  // therefore expects input that is already scaled, and its inverse returns scaled values.
  for (int i = 0; i < 3; ++i) scale[i][i] = vc.fl * vc.rgbD[i] / 100.0;
  vc.scaledDiscountFromLinrgb = multiply(scale, multiply(kCat16, kSrgbToXyz));
  vc.linrgbFromScaledDiscount = inverse(vc.scaledDiscountFromLinrgb);
  return vc;
}

const ViewingConditions& viewingConditions() {
  // Initialized once, even with concurrent first calls; hueOf asks for it on each step of the
  // searches.
  static const ViewingConditions vc = makeViewingConditions();
  return vc;
}

// The power works on the magnitude and the sign is put back afterwards, since a negative base
// would give NaN. The result stays within -400..400.
double chromaticAdaptation(double component) {
  const double af = std::pow(std::abs(component), 0.42);
  return signum(component) * 400.0 * af / (af + 27.13);
}

// Solves adapted = 400x / (x + 27.13) for x, then undoes the power. A magnitude above 400 would
// make the quotient negative, and the max turns that into 0 instead of NaN.
double inverseChromaticAdaptation(double adapted) {
  const double adaptedAbs = std::abs(adapted);
  const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
  return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// ---- Solving for a colour of given hue, chroma and tone ----
//
// First Newton's method on CAM16 lightness J for the exact chroma; when that
// leaves the sRGB cube, the colour is searched on the cube's surface instead:
// the plane of constant luminance cuts the cube in a polygon, and bisection
// along its edges, stepping over the planes where an 8-bit channel changes,
// finds the point of the wanted hue.

// Hue angle in radians of a linear sRGB colour.
double hueOf(const Vec3& linrgb) {
  // a and b must use the formulas of camHueChroma so that both agree on hue. The result lies in
  // -pi..pi while target hues lie in 0..2 pi; areInCyclicOrder copes because it wraps differences.
  const Vec3 scaled = multiply(viewingConditions().scaledDiscountFromLinrgb, linrgb);
  const double rA = chromaticAdaptation(scaled[0]);
  const double gA = chromaticAdaptation(scaled[1]);
  const double bA = chromaticAdaptation(scaled[2]);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  return std::atan2(b, a);
}

// True when turning upwards from a meets b before c. In degrees, 350, 10, 30 holds, as 20 is less
// than 40, although 10 is the smaller number.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th of the 12 points where the plane of luminance y can cross an edge
// of the cube, or {-1, -1, -1} when that edge is not crossed.
Vec3 nthVertex(double y, int n) {
  // Edges come in groups of four along red, green and blue: two channels are fixed at 0 or 100 and
  // the third is solved from the luminance. For y = 50 and n = 4, red and blue are 0 and green is
  // 50 / 0.7152, about 69.9, so the point is on the cube. With n = 0, red would need to be about
  // 235, so that edge is rejected.
  const double kR = kYFromLinrgb[0];
  const double kG = kYFromLinrgb[1];
  const double kB = kYFromLinrgb[2];
  const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
  const double coordB = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    const double r = (y - coordA * kG - coordB * kB) / kR;
    return isBounded(r) ? Vec3{r, coordA, coordB} : Vec3{-1.0, -1.0, -1.0};
  }
  if (n < 8) {
    const double g = (y - coordB * kR - coordA * kB) / kG;
    return isBounded(g) ? Vec3{coordB, g, coordA} : Vec3{-1.0, -1.0, -1.0};
  }
  const double b = (y - coordA * kR - coordB * kG) / kB;
  return isBounded(b) ? Vec3{coordA, coordB, b} : Vec3{-1.0, -1.0, -1.0};
}

// The two polygon corners on either side of the target hue.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
  // The -1 markers remain only if no edge is crossed. For y strictly between 0 and 100 there is
  // always a crossing, and solveToArgb deals with the extreme tones beforehand.
  Vec3 left{-1.0, -1.0, -1.0};
  Vec3 right = left;
  double leftHue = 0.0;
  double rightHue = 0.0;
  bool initialized = false;
  bool uncut = true;
  for (int n = 0; n < 12; ++n) {
    const Vec3 mid = nthVertex(y, n);
    if (mid[0] < 0) continue;
    const double midHue = hueOf(mid);
    if (!initialized) {
      left = mid;
      right = mid;
      leftHue = midHue;
      rightHue = midHue;
      initialized = true;
      continue;
    }
    // The first corner serves as both ends, so the arc is still the full circle and the second
    // corner must split it unconditionally. Later corners count only if they fall inside the
    // current arc, and the half holding the target is kept.
    if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rightHue = midHue;
      } else {
        left = mid;
        leftHue = midHue;
      }
    }
  }
  return {left, right};
}

Vec3 midpoint(const Vec3& a, const Vec3& b) { return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0}; }

// The point on segment source-target whose coordinate on axis is the given one.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
  // The ends must differ on this axis or this divides by zero. Points between two ends of equal
  // luminance keep that luminance, so the search does not drift from the wanted tone.
  const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
  return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
          source[2] + (target[2] - source[2]) * t};
}

// Linear value (0..100) where 8-bit channel value i+1 begins, i in 0..254.
const std::array<double, 255>& criticalPlanes() {
  static const std::array<double, 255> planes = [] {
    std::array<double, 255> p{};
    for (int i = 0; i < 255; ++i) {
      // Channels round at halves, so value 0 turns into 1 at 0.5 / 255, which is entry 0.
      const double normalized = (i + 0.5) / 255.0;
      p[static_cast<std::size_t>(i)] =
          normalized <= 0.040449936 ? normalized / 12.92 * 100.0 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
    }
    return p;
  }();
  return planes;
}

Vec3 bisectToLimit(double y, double targetHue) {
  const std::array<Vec3, 2> segment = bisectToSegment(y, targetHue);
  Vec3 left = segment[0];
  double leftHue = hueOf(left);
  Vec3 right = segment[1];
  for (int axis = 0; axis < 3; ++axis) {
    // Nothing to split on this axis, and setCoordinate could not divide by the zero difference.
    if (left[axis] == right[axis]) continue;
    int lPlane;
    int rPlane;
    // Rounds outwards so that the plane indices enclose the segment. A full 0 to 255 edge gives -1
    // and 255, both outside the table, but the middle index always lies strictly between the two
    // and so within 0..254.
    if (left[axis] < right[axis]) {
      lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
      rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
    } else {
      lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
      rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
    }
    // Eight halvings are enough: the widest span, -1 to 255, is 256 and shrinks to 1.
    for (int i = 0; i < 8; ++i) {
      if (std::abs(rPlane - lPlane) <= 1) break;
      const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
      const double midPlaneCoordinate = criticalPlanes()[static_cast<std::size_t>(mPlane)];
      const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
      const double midHue = hueOf(mid);
      // Only the left hue is needed for this test, so the right one is not tracked. mid replaces
      // the whole end point, so the other two axes narrow as well.
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rPlane = mPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lPlane = mPlane;
      }
    }
  }
  return midpoint(left, right);
}

// Newton's method on J; 0 when the colour is outside the sRGB cube.
std::uint32_t findResultByJ(double hueRadians, double chroma, double y) {
  const ViewingConditions& vc = viewingConditions();
  // Starting guess, for example about 47 for Y = 18.4. Each pass turns J, chroma and hue into
  // linear RGB and compares its luminance with y.
  double j = std::sqrt(y) * 11.0;
  const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
  const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double hSin = std::sin(hueRadians);
  const double hCos = std::cos(hueRadians);
  for (int iteration = 0; iteration < 5; ++iteration) {
    const double jNormalized = j / 100.0;
    // Avoids dividing by zero at J = 0; without chroma, t becomes 0 and the colour is grey.
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
    const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    // Length of the (a, b) vector that would give this t in camHueChroma, with the hue fixing its
    // direction.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    // Inverts the p2, a and b sums of camHueChroma. With a and b at 0 the three responses are
    // equal.
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)};
    const Vec3 linrgb = multiply(vc.linrgbFromScaledDiscount, scaled);
    // A negative channel gives up at once, even before convergence, and leaves the colour to
    // bisectToLimit.
    if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
    const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
    // The Newton step below divides by fnj.
    if (fnj <= 0) return 0;
    // The fifth pass is accepted whatever error remains. The upper bound is checked only here, so
    // earlier passes may overshoot 100 and come back.
    if (iteration == 4 || std::abs(fnj - y) < 0.002) {
      if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
      return argbFromLinrgb(linrgb);
    }
    // A Newton step on J, using that Y grows about as J squared.
    j = j - (fnj - y) * j / (2.0 * fnj);
  }
  return 0;
}

// CAM16 hue (degrees) and chroma of an sRGB colour.
void camHueChroma(std::uint32_t argb, double& hue, double& chroma) {
  const ViewingConditions& vc = viewingConditions();
  const Vec3 xyz = multiply(kSrgbToXyz, linrgbFromArgb(argb));
  const Vec3 cone = multiply(kCat16, xyz);
  Vec3 adapted{};
  for (int i = 0; i < 3; ++i) {
    const double d = vc.rgbD[static_cast<std::size_t>(i)] * cone[static_cast<std::size_t>(i)];
    const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
    adapted[static_cast<std::size_t>(i)] = signum(d) * 400.0 * af / (af + 27.13);
  }
  const double rA = adapted[0];
  const double gA = adapted[1];
  const double bA = adapted[2];
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
  const double atanDegrees = std::atan2(b, a) * 180.0 / kPi;
  // Brings the atan2 result into 0..360.
  hue = atanDegrees < 0 ? atanDegrees + 360.0 : (atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees);
  const double ac = p2 * vc.nbb;
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  // The extra turn does not alter the cosine beyond rounding, which is why findResultByJ can use
  // its hue directly.
  const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
  // The 0.305 keeps the divisor from being zero for black, whose t, J and chroma all come out as
  // 0.
  const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
  const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  chroma = alpha * std::sqrt(j / 100.0);
}

}  // namespace

double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double lstarFromArgb(std::uint32_t argb) {
  const Vec3 linrgb = linrgbFromArgb(argb);
  const double y = kSrgbToXyz[1][0] * linrgb[0] + kSrgbToXyz[1][1] * linrgb[1] + kSrgbToXyz[1][2] * linrgb[2];
  return lstarFromY(y);
}

// Tones below 0 end as black and above 100 as white, through the clamp in delinearized.
std::uint32_t argbFromLstar(double lstar) {
  const int component = delinearized(yFromLstar(lstar));
  return argbFromRgb(component, component, component);
}

std::uint32_t solveToArgb(double hue, double chroma, double tone) {
  // Without chroma the hue has no effect, and at the extreme tones only black or white is left.
  // Returning here also keeps y = 0 and y = 100 away from the solvers.
  if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) return argbFromLstar(tone);
  const double hueRadians = sanitizeDegrees(hue) / 180.0 * kPi;
  const double y = yFromLstar(tone);
  const std::uint32_t exact = findResultByJ(hueRadians, chroma, y);
  if (exact != 0) return exact;
  // Chroma is not passed on: hue and tone are kept, and chroma drops to what the cube's surface
  // offers.
  return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

Hct Hct::fromArgb(std::uint32_t argb) {
  Hct hct;
  hct.argb = argb;
  // Alpha stays in argb but does not influence hue, chroma or tone.
  camHueChroma(argb, hct.hue, hct.chroma);
  hct.tone = lstarFromArgb(argb);
  return hct;
}

Hct Hct::from(double hue, double chroma, double tone) { return fromArgb(solveToArgb(hue, chroma, tone)); }

}  // namespace sorvane::theme
