/*
 * Derives a set of light or dark theme colours from one seed colour. The seed is measured as hue,
 * chroma and tone; tonalSpotScheme keeps its hue, builds palettes from it plus a fixed one for
 * errors, and asks them for the tones of the roles. Those requests end in argbFromHct, which
 * searches for an sRGB colour by converting back and forth between CAM16 and sRGB. The conversions
 * share one fixed set of viewing conditions, so a colour measured by fromArgb can be compared with
 * one rebuilt by viewed.
 */
#include "utils/MaterialColorScheme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace MaterialColor
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

// Brings an angle into 0 to 360. std::fmod keeps the sign of its argument, so -30 stays -30 and
// needs the extra turn to become 330.
double sanitizeDegrees(double d)
{
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// Undoes the sRGB transfer curve: a channel of 0..255 becomes linear light on a 0..100 scale, the
// scale used for X, Y and Z here too.
double linearized(int channel)
{
    const double n = channel / 255.0;
    return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}

// Inverse of linearized, with rounding. The clamp is what clips colours outside sRGB: a linear
// value of 120 comes out near 276 and is stored as 255. Negative input takes the straight branch,
// so std::pow never sees a negative base, and ends at 0.
int delinearized(double linear)
{
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(d * 255.0)), 0, 255);
}

// The cube root curve of L*, replaced by a straight line near black. Input is a ratio to white, so
// callers divide Y by 100 first.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16) / 116;
}

// Inverse of labF. The branch is chosen on the cubed value, because the threshold e is on the side
// of the ratio and not of ft.
double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}

// Luminance Y (0..100) for a tone. Tone 50 gives (66 / 116) cubed, about 0.184, so Y is about
// 18.4.
double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

// The grey of a tone. Tone 50 has Y 18.4, which delinearized turns into 119 for all three
// channels.
QRgb argbFromLstar(double lstar)
{
    const int c = delinearized(yFromLstar(lstar));
    return qRgb(c, c, c);
}

// Linear sRGB from XYZ. Colours that sRGB can't show are not reported but clipped channel by
// channel in delinearized, which can shift hue, chroma and tone; findCamByJ measures that shift.
QRgb argbFromXyz(double x, double y, double z)
{
    const double r = 3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z;
    const double g = -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z;
    const double b = 0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z;
    return qRgb(delinearized(r), delinearized(g), delinearized(b));
}

// Constants of the CAM16 model that depend only on the surroundings and not on the colour. Both
// directions of the conversion must use the same values, or viewed would no longer undo fromArgb.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    std::array<double, 3> rgbD;

    static const ViewingConditions &standard()
    {
        // Computed once on first use; C++ makes the initialisation of a local static thread-safe,
        // and the object is const afterwards.
        static const ViewingConditions vc = [] {
            ViewingConditions v{};
            const double white[3] = {95.047, 100.0, 108.883};
            const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
            const double backgroundLstar = 50.0, surround = 2.0;
            const double rW = white[0] * 0.401288 + white[1] * 0.650173 + white[2] * -0.051461;
            const double gW = white[0] * -0.250268 + white[1] * 1.204414 + white[2] * 0.045854;
            const double bW = white[0] * -0.002079 + white[1] * 0.048952 + white[2] * 0.953127;
            const double f = 0.8 + surround / 10.0;
            // With surround 2.0, f is 1.0, so the first branch applies and c becomes 0.59 + 0.10 *
            // 1.0 = 0.69.
            v.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
            double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
            // d is the degree of adaptation to the white point: at 0 the factors in rgbD would all
            // be 1, at 1 they would scale white fully to 100.
            d = std::clamp(d, 0.0, 1.0);
            v.nc = f;
            v.rgbD = {d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
            const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
            const double k4 = k * k * k * k;
            const double k4F = 1.0 - k4;
            v.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
            v.n = yFromLstar(backgroundLstar) / white[1];
            v.z = 1.48 + std::sqrt(v.n);
            v.nbb = 0.725 / std::pow(v.n, 0.2);
            v.ncb = v.nbb;
            const double w[3] = {rW, gW, bW};
            double rgbA[3];
            for (int i = 0; i < 3; ++i) {
                const double factor = std::pow(v.fl * v.rgbD[i] * w[i] / 100.0, 0.42);
                rgbA[i] = 400.0 * factor / (factor + 27.13);
            }
            // The achromatic response of white itself. fromArgb divides by it, which puts
            // lightness j of white at 100.
            v.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * v.nbb;
            v.flRoot = std::pow(v.fl, 0.25);
            return v;
        }();
        return vc;
    }
};

// A colour in CAM16 terms, plus the jstar, astar and bstar coordinates in which distance is
// measured. Objects come from fromJchInternal, which keeps the two sets consistent.
struct Cam16 {
    double hue, chroma, j, jstar, astar, bstar;

    static Cam16 fromArgb(QRgb argb)
    {
        const auto &vc = ViewingConditions::standard();
        const double r = linearized(qRed(argb)), g = linearized(qGreen(argb)), b = linearized(qBlue(argb));
        const double x = 0.41233895 * r + 0.35762064 * g + 0.18051042 * b;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double z = 0.01932141 * r + 0.11916382 * g + 0.95034478 * b;
        const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
        const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
        const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
        // Works on the absolute value and puts the sign back afterwards, since std::pow with a
        // fractional exponent gives NaN for a negative base.
        auto adapt = [&](double c, int i) {
            const double d = vc.rgbD[i] * c;
            const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
            return (d < 0 ? -1.0 : 1.0) * 400.0 * af / (af + 27.13);
        };
        const double rA = adapt(rC, 0), gA = adapt(gC, 1), bA = adapt(bC, 2);
        const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
        const double bb = (rA + gA - 2.0 * bA) / 9.0;
        const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
        const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
        const double hue = sanitizeDegrees(std::atan2(bb, a) * 180.0 / kPi);
        const double ac = p2 * vc.nbb;
        const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
        // The added full turn leaves the cosine below unchanged, so viewed can use the plain hue
        // and still get the same eHue.
        const double huePrime = hue < 20.14 ? hue + 360 : hue;
        const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
        const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
        // The 0.305 keeps the division finite for black, where u is 0; t, j and chroma then all
        // come out as 0.
        const double t = p1 * std::hypot(a, bb) / (u + 0.305);
        const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
        const double chroma = alpha * std::sqrt(j / 100.0);
        return fromJchInternal(j, chroma, hue);
    }

    static Cam16 fromJchInternal(double j, double chroma, double hue)
    {
        const auto &vc = ViewingConditions::standard();
        const double m = chroma * vc.flRoot;
        // Compresses lightness but keeps the ends: j = 0 gives 0 and j = 100 gives 170 / 1.7 =
        // 100.
        const double jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
        const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
        const double rad = hue * kPi / 180.0;
        return Cam16{hue, chroma, j, jstar, mstar * std::cos(rad), mstar * std::sin(rad)};
    }

    // Distance in the evened-out coordinates, compressed by a power. The limit of 1.0 in
    // findCamByJ therefore means a straight-line distance of about 0.58.
    double distance(const Cam16 &o) const
    {
        const double dE = std::sqrt((jstar - o.jstar) * (jstar - o.jstar) + (astar - o.astar) * (astar - o.astar) +
                                    (bstar - o.bstar) * (bstar - o.bstar));
        return 1.41 * std::pow(dE, 0.63);
    }

    // Runs the steps of fromArgb backwards and returns the clipped sRGB colour. For a colour
    // outside sRGB the result no longer has the j, chroma and hue stored here.
    QRgb viewed() const
    {
        const auto &vc = ViewingConditions::standard();
        // Black has j = 0, which would divide by zero; a colour without chroma needs no alpha
        // either.
        const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
        const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
        const double hRad = hue * kPi / 180.0;
        const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
        const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
        const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
        const double p2 = ac / vc.nbb;
        const double hSin = std::sin(hRad), hCos = std::cos(hRad);
        // Solves for the length of the (a, b) vector, whose direction is already known from the
        // hue. With t = 0 it is 0, which leaves a neutral colour.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos, b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        auto unadapt = [&](double v) {
            // Inverts the compression of adapt. A response beyond 400 can't come from adapt and
            // would make the fraction negative, so it is cut to 0.
            const double base = std::max(0.0, 27.13 * std::abs(v) / (400.0 - std::abs(v)));
            return (v < 0 ? -1.0 : 1.0) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        };
        const double rF = unadapt(rA) / vc.rgbD[0], gF = unadapt(gA) / vc.rgbD[1], bF = unadapt(bA) / vc.rgbD[2];
        const double x = 1.86206786 * rF - 1.01125463 * gF + 0.14918677 * bF;
        const double y = 0.38752654 * rF + 0.62144744 * gF - 0.00897398 * bF;
        const double z = -0.01584150 * rF - 0.03412294 * gF + 1.04996444 * bF;
        return argbFromXyz(x, y, z);
    }
};

// Finds, by bisection over J, the colour of this hue and chroma whose clipped
// sRGB form has the wanted tone and stays perceptually close to the request.
std::optional<Cam16> findCamByJ(double hue, double chroma, double lstar)
{
    double low = 0.0, high = 100.0, bestdL = 1000.0, bestdE = 1000.0;
    std::optional<Cam16> best;
    // Each pass halves the interval of 100, so the search ends after at most 14 passes.
    while (std::abs(low - high) > 0.01) {
        const double mid = low + (high - low) / 2.0;
        const Cam16 before = Cam16::fromJchInternal(mid, chroma, hue);
        const QRgb clipped = before.viewed();
        const double clippedLstar = lstarFromArgb(clipped);
        const double dL = std::abs(lstar - clippedLstar);
        // Two filters: the clipped colour must be within 0.2 of the tone, and clipping must not
        // have moved it by more than 1.0. The second one rejects a chroma that sRGB can't show.
        if (dL < 0.2) {
            const Cam16 after = Cam16::fromArgb(clipped);
            const double dE = before.distance(after);
            if (dE <= 1.0 && dE <= bestdE) {
                bestdL = dL;
                bestdE = dE;
                // The colour after clipping is kept, not the requested one, so the result
                // describes something that can be displayed.
                best = after;
            }
        }
        if (bestdL == 0.0 && bestdE == 0.0) break;
        // Relies on the tone growing with J: too dark a colour moves the lower end up, anything
        // else moves the upper end down.
        if (clippedLstar < lstar)
            low = mid;
        else
            high = mid;
    }
    return best;
}

} // namespace

// Tone depends on luminance alone, so hue and chroma play no part: white gives 100 and black gives
// 0.
double lstarFromArgb(QRgb argb)
{
    const double y =
        0.2126 * linearized(qRed(argb)) + 0.7152 * linearized(qGreen(argb)) + 0.0722 * linearized(qBlue(argb));
    return 116.0 * labF(y / 100.0) - 16.0;
}

// Hue and chroma come from CAM16 but tone from L*, so tone is not the j of the Cam16 object.
Hct hctFromArgb(QRgb argb)
{
    const Cam16 cam = Cam16::fromArgb(argb);
    return Hct{cam.hue, cam.chroma, lstarFromArgb(argb)};
}

QRgb argbFromHct(double hue, double chroma, double tone)
{
    // Near-zero chroma and tones that round to 0 or 100 go straight to grey. The chroma of at
    // least 1.0 left after this also guarantees that the loop below runs at least once.
    if (chroma < 1.0 || std::lround(tone) <= 0 || std::lround(tone) >= 100) {
        return argbFromLstar(tone);
    }
    hue = sanitizeDegrees(hue);
    double high = chroma, mid = chroma, low = 0.0;
    bool firstLoop = true;
    std::optional<Cam16> answer;
    // Bisects for the highest chroma that findCamByJ accepts. If chroma 80 fails, 40 is tried
    // next, then 60 or 20, until the interval is narrower than 0.4.
    while (std::abs(low - high) >= 0.4) {
        const std::optional<Cam16> possible = findCamByJ(hue, mid, tone);
        if (firstLoop) {
            // The full chroma is tried first, so a colour that sRGB can show is returned without
            // any reduction.
            if (possible) return possible->viewed();
            firstLoop = false;
            mid = low + (high - low) / 2.0;
            continue;
        }
        if (!possible)
            high = mid;
        else {
            answer = possible;
            low = mid;
        }
        mid = low + (high - low) / 2.0;
    }
    // The last success has the highest accepted chroma, because low only moves up. Without one, a
    // grey keeps at least the tone.
    return answer ? answer->viewed() : argbFromLstar(tone);
}

QRgb TonalPalette::tone(int t) const
{
    // Nothing is cached: each call runs the whole search again.
    return argbFromHct(hue, chroma, t);
}

ColorScheme tonalSpotScheme(QRgb seed, bool dark)
{
    // Only the hue of the seed is used below; a pale and a vivid seed of equal hue give the same
    // scheme.
    const Hct source = hctFromArgb(seed);
    const TonalPalette p{source.hue, 36.0};
    const TonalPalette s{source.hue, 16.0};
    // The shift can pass a full turn: a hue of 330 becomes 390 and is wrapped to 30.
    const TonalPalette t{sanitizeDegrees(source.hue + 60.0), 24.0};
    const TonalPalette n{source.hue, 6.0};
    const TonalPalette nv{source.hue, 8.0};
    // Fixed hue and chroma, so error colours do not follow the seed.
    const TonalPalette e{25.0, 84.0};
    ColorScheme scheme;
    scheme.dark = dark;
    // Takes the light tone first and the dark tone second. For "primary" that is 40 on light and
    // 80 on dark, while "onPrimary" has 100 and 20 to contrast with it.
    auto set = [&](const char *name, const TonalPalette &pal, int light, int darkTone) {
        scheme.roles.insert(QString::fromLatin1(name), pal.tone(dark ? darkTone : light));
    };
    set("primary", p, 40, 80);
    set("onPrimary", p, 100, 20);
    set("primaryContainer", p, 90, 30);
    set("onPrimaryContainer", p, 10, 90);
    set("inversePrimary", p, 80, 40);
    set("secondary", s, 40, 80);
    set("onSecondary", s, 100, 20);
    set("secondaryContainer", s, 90, 30);
    set("onSecondaryContainer", s, 10, 90);
    set("tertiary", t, 40, 80);
    set("onTertiary", t, 100, 20);
    set("tertiaryContainer", t, 90, 30);
    set("onTertiaryContainer", t, 10, 90);
    set("error", e, 40, 80);
    set("onError", e, 100, 20);
    set("errorContainer", e, 90, 30);
    set("onErrorContainer", e, 10, 90);
    set("surface", n, 98, 6);
    set("onSurface", n, 10, 90);
    set("surfaceDim", n, 87, 6);
    set("surfaceBright", n, 98, 24);
    set("surfaceContainerLowest", n, 100, 4);
    set("surfaceContainerLow", n, 96, 10);
    set("surfaceContainer", n, 94, 12);
    set("surfaceContainerHigh", n, 92, 17);
    set("surfaceContainerHighest", n, 90, 22);
    set("surfaceVariant", nv, 90, 30);
    set("onSurfaceVariant", nv, 30, 80);
    set("outline", nv, 50, 60);
    set("outlineVariant", nv, 80, 30);
    set("inverseSurface", n, 20, 90);
    set("onInverseSurface", n, 95, 20);
    set("shadow", n, 0, 0);
    set("scrim", n, 0, 0);
    return scheme;
}

} // namespace MaterialColor
