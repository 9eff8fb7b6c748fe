/*
 * Turns develop settings into a 3D colour lookup cube by running each lattice colour through the
 * same chain of adjustments. prepare() cleans the settings and computes once what does not depend
 * on the colour; developedColor() then applies tone, colour and toning steps in that order, the
 * saturation found by the second steering the third. The prepared state is only read after that,
 * which lets colorCubeData() fill the blue slices in parallel.
 */
#include "engine/core/ZOVAdvancedColorLUTGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/UIDeviceHardware.h"
#include "engine/core/ColourFunctions.h"
#include "engine/core/ciecam02.h"
#include "platform/base/Queue.h"

namespace {

// Below 0 gives 0, above 1 gives 1, and a value that is not a number gives 0.
float clamp01(float value) {
    return value > 0 ? (value < 1 ? value : 1) : 0;
}

float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Settings that are not numbers act as their neutral values, so every cube entry stays finite.
DevelopSettings sanitised(DevelopSettings s) {
    // A float setting added to DevelopSettings has to be listed here or below, or a NaN in it
    // would reach the formulas.
    for (float* value : {&s.exposure,
                         &s.highlightEnhancement,
                         &s.contrast,
                         &s.fillLight,
                         &s.blackPoint,
                         &s.blacks,
                         &s.darks,
                         &s.lights,
                         &s.whites,
                         &s.wbTemperature,
                         &s.wbTint,
                         &s.crossProcess,
                         &s.saturation,
                         &s.hue,
                         &s.brightness,
                         &s.vibrance,
                         &s.monochromeAmount,
                         &s.monochromeHue,
                         &s.monochromeSaturation,
                         &s.splitToningShadowsHue,
                         &s.splitToningShadowsSaturation,
                         &s.splitToningHilitesHue,
                         &s.splitToningHilitesSaturation})
        *value = finiteOr(*value, 0);
    // Zero is not neutral for these three: white point 1 and gamma 1 make their steps do nothing,
    // and balance 0.5 is the middle.
    s.whitePoint = finiteOr(s.whitePoint, 1);
    s.gamma = finiteOr(s.gamma, 1);
    s.splitToningBalance = finiteOr(s.splitToningBalance, 0.5f);
    for (auto* bands : {&s.saturationBands, &s.hueBands, &s.brightnessBands})
        for (float& value : *bands) value = finiteOr(value, 0);
    return s;
}

// What one generation computes once and every lattice colour reads.
struct Generation {
    DevelopSettings s;
    float shadowTint[3], highlightTint[3], monochromeTint[3];
    std::array<float, 256> hueCurve, saturationCurve, brightnessCurve;
    // Two to the power of the exposure setting, so a setting of 1 doubles and -1 halves.
    float exposureGain;
    double fillConstant;
    float fillSquared;
    WhiteBalanceGains gains;
    std::unique_ptr<CIECAM02Model> model;
};

template <typename F>
void eachChannel(float (&c)[3], F f) {
    for (float& value : c) value = f(value);
}

// Works in place on encoded RGB. A step at its neutral setting is skipped, and each later step
// sees the clamped result of the earlier ones, so the order shapes the picture.
void toneSteps(const Generation& g, float (&c)[3]) {
    const DevelopSettings& s = g.s;
    if (s.preExposureWarning) {
        // w is the share of clipped channels and pulls the colour toward red by that much: (1,
        // 0.6, 0.3) has w = 1/3 and becomes (1, 0.4, 0.2). Three clipped channels give pure red,
        // and pure black turns green.
        const float w = float((c[0] >= 1) + (c[1] >= 1) + (c[2] >= 1)) / 3;
        if (w > 0) {
            c[0] = c[0] + (1 - c[0]) * w, c[1] = c[1] - c[1] * w, c[2] = c[2] - c[2] * w;
        } else if (c[0] <= 0 && c[1] <= 0 && c[2] <= 0) {
            c[0] = 0, c[1] = 1, c[2] = 0;
        }
    }
    if (s.exposure != 0) eachChannel(c, [&](float v) { return clamp01(exposureCurve(v, g.exposureGain)); });
    if (s.highlightEnhancement != 0)
        eachChannel(c, [&](float v) {
            // h runs from 0 to 1 with v but sags below it, and the 0.99 keeps the logarithm finite
            // at v = 1. For v = 0.5, h is about 0.148, so a setting of 1 lowers the value to about
            // 0.394.
            const double h = std::log(1 - 0.99 * v) / std::log(0.01);
            return clamp01(float(v + 0.3 * s.highlightEnhancement * (h - v)));
        });
    // The square is tested because the divisor below is log(1 + fillConstant), which is 0 when the
    // square is 0. Squaring also makes the setting's sign irrelevant.
    if (g.fillSquared != 0)
        eachChannel(c, [&](float v) {
            return clamp01(float(std::log(1 + g.fillConstant * v) / std::log(1 + g.fillConstant)));
        });
    if (s.wbTemperature != 0 || s.wbTint != 0) {
        const float y = clamp01(lumaFromRgb(c[0], c[1], c[2]));
        // v fades the gains out toward white: about 0.996 at luma 0.5, 0.57 at 0.9 and 0 at 1, so
        // white keeps its colour.
        const float v = 1 - std::pow(y, 8.0f);
        const double gains[3] = {g.gains.x, g.gains.y, g.gains.z};
        for (int i = 0; i < 3; ++i) c[i] = clamp01(float((1 - v) * c[i] + gains[i] * v * c[i]));
    }
    if (s.contrast != 0) eachChannel(c, [&](float v) { return clamp01(contrastCurve(v, s.contrast)); });
    if (s.blacks != 0 || s.darks != 0 || s.lights != 0 || s.whites != 0)
        eachChannel(c, [&](float v) { return applyToneBands(v, s.blacks, s.darks, s.lights, s.whites); });
    if (s.gamma != 1) eachChannel(c, [&](float v) { return clamp01(std::pow(v, 1 / s.gamma)); });
    // Black and white points that meet or cross skip the step, which avoids a zero or negative
    // divisor. With 0.1 and 0.9, a value of 0.3 becomes 0.25.
    if (!(s.blackPoint == 0 && s.whitePoint == 1) && s.blackPoint < s.whitePoint)
        eachChannel(c, [&](float v) { return clamp01((v - s.blackPoint) / (s.whitePoint - s.blackPoint)); });
}

// Steps 10 to 19: the colour work in CIECAM02, from encoded RGB to encoded RGB. Returns s'.
double colourSteps(const Generation& g, float (&c)[3]) {
    const DevelopSettings& s = g.s;
    eachChannel(c, srgbToLinear);
    float X, Y, Z;
    rgbToXyz(c[0], c[1], c[2], X, Y, Z);
    const CIECAM02Correlates in = CIECAM02Forward(*g.model, {X, Y, Z});
    const double J = in.J, h = in.h, sat = in.s;

    // The hue angle as a fraction of a turn counted from 32 degrees: h = 32 gives p = 0. The band
    // curves are indexed by p, and the monochrome hue adds the 32 back.
    const double p = std::fmod((h + 328) / 360, 1.0);
    const double w1 = std::exp(-15 * (p - 0.75) * (p - 0.75));
    const double w2 = std::exp(-15 * (p - 1.0 / 12) * (p - 1.0 / 12));
    // w1 and w2 peak at p = 0.75 and 1/12. This one peaks at 0.9 and measures distance around the
    // circle: p = 0 is 0.1 away and still gets about 0.86.
    const double w3 = std::exp(-15 * (0.5 - std::abs(p - 0.4)) * (0.5 - std::abs(p - 0.4)));
    const int i = std::clamp(int(255 * p), 0, 255);

    // The band part grows with the square of the saturation, so greys, whose hue means little, are
    // left alone by it; at sat 50 a quarter of the curve value counts.
    const double I = 0.25 * s.brightness + sat * sat / 10000 * g.brightnessCurve[i];
    double J2 = J;
    if (I > 0) J2 = 10 * std::pow(J / 10, 1 - 0.6 * I) * std::pow(2.0, 1.2 * I);
    if (I < 0) J2 = 10 * std::pow(J / 10, 1 - 0.4 * I * J) * std::pow(2.0, 0.5 * I * J);

    // Stays 1 up to sat 50 and then drops as w1 rises, reaching 0 at sat 100 with w1 = 1. It holds
    // back only increases; negative saturation and vibrance do not use it.
    const double AT = 1 - std::max((sat - 50) / 50, 0.0) * w1;
    const double S = (s.saturation > 0 ? s.saturation * AT : s.saturation) + g.saturationCurve[i];
    double vibranceChange = 0;
    if (s.vibrance != 0) {
        // K weakens vibrance for hues near the w2 and w3 peaks. With vibrance 0.5, AT 1 and K 0.4,
        // f is 1.3, a 30 percent rise.
        const double K = std::min(0.4 * w2 + 0.9 * w3, 0.9);
        const double f = s.vibrance > 0 ? 1 + s.vibrance * AT * std::max(1 - K, 0.0)
                                        : std::max(1 + 1.5 * s.vibrance * std::max(1 - K / 3, 0.0), 0.0);
        vibranceChange = f * sat - sat;
    }
    double saturationChange = 0;
    if (S > 0) saturationChange = (1 + 0.5 * S * std::max(1 - (0.1 * w2 + 0.2 * w3), 0.0)) * sat - sat;
    // S of -1 or less removes the saturation entirely.
    if (S < 0) saturationChange = std::max(1 + S, 0.0) * sat - sat;
    // Two changes of one sign do not add up; opposite ones partly cancel.
    const double change =
        std::clamp(vibranceChange + saturationChange, std::min(vibranceChange, saturationChange),
                   std::max(vibranceChange, saturationChange));
    // Changes of 10 and 5 give 10, while 10 and -4 give 6.
    const double sat2 = sat + change;
    const double h2 = h + 180 * (s.hue + g.hueCurve[i]);

    CIECAM02XYZ out = CIECAM02Reverse_Jsh(*g.model, J2, sat2, h2);
    // The edited colour is measured again so that the monochrome version keeps its lightness. Its
    // saturation factor is 1 at monochromeSaturation 0.5 and falls to 0 at both 0 and 1; above
    // 0.5, toningSteps adds a tint.
    if (s.monochromeAmount > 0) {
        const CIECAM02Correlates mono = CIECAM02Forward(*g.model, out);
        const CIECAM02XYZ grey =
            CIECAM02Reverse_Jsh(*g.model, mono.J, mono.s * (1 - 2 * std::abs(s.monochromeSaturation - 0.5)),
                                360.0 * s.monochromeHue + 32);
        out.X = mixValues(float(out.X), float(grey.X), s.monochromeAmount);
        out.Y = mixValues(float(out.Y), float(grey.Y), s.monochromeAmount);
        out.Z = mixValues(float(out.Z), float(grey.Z), s.monochromeAmount);
    }
    xyzToRgb(float(out.X), float(out.Y), float(out.Z), c[0], c[1], c[2]);
    eachChannel(c, linearToSrgb);
    // This is the saturation before the monochrome mix, which toningSteps uses to recognise greys.
    return sat2;
}

void toningSteps(const Generation& g, float (&c)[3], double saturation) {
    const DevelopSettings& s = g.s;
    if (s.monochromeAmount > 0 && s.monochromeSaturation > 0.5f) {
        const float L = lumaFromRgb(c[0], c[1], c[2]);
        // The tint strength starts at 0 for monochromeSaturation 0.5; with amount 1 it is 0.5 at
        // 0.75 and complete at 1.
        const float t = 2 * s.monochromeAmount * (s.monochromeSaturation - 0.5f);
        for (int i = 0; i < 3; ++i) c[i] = c[i] + (L * g.monochromeTint[i] - c[i]) * t;
    }
    // A colour without saturation gets three equal channels, removing differences left by the trip
    // through CIECAM02. It comes before cross processing and split toning so that those can still
    // colour greys.
    if (saturation <= 0) c[0] = c[2] = c[1];
    if (s.crossProcess != 0)
        ZOVAdvancedColorLUTGenerator::crossProcessColor(c[0], c[1], c[2], s.crossProcess);
    if (s.splitToningShadowsSaturation > 0 || s.splitToningHilitesSaturation > 0) {
        const double L = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
        // Balance 0.5 gives widths 0.3 and 0.7; raising it narrows the shadow falloff and widens
        // the highlight one. Both weights are Gaussian tails that reach 1 in the darkest and the
        // brightest tenth.
        const double shadowWidth = 0.6 - 0.6 * s.splitToningBalance,
                     highlightWidth = 0.4 + 0.6 * s.splitToningBalance;
        const double ws = L < 0.1 ? 1 : std::exp(-(L - 0.1) * (L - 0.1) / (2 * shadowWidth * shadowWidth));
        const double wh =
            L > 0.9 ? 1 : std::exp(-(0.9 - L) * (0.9 - L) / (2 * highlightWidth * highlightWidth));
        const double os = std::min(s.splitToningShadowsSaturation * ws, 1.0);
        const double oh = std::min(s.splitToningHilitesSaturation * wh, 1.0);
        for (int i = 0; i < 3; ++i) {
            // A tint of 0.5 leaves a channel unchanged, while 1 lifts 0.5 to 0.75 and 0 lowers it
            // to 0.25; values 0 and 1 stay put. The highlight tint works on the shadow result.
            const double c1 = c[i] + os * (c[i] * (c[i] + 2 * g.shadowTint[i] * (1 - c[i])) - c[i]);
            c[i] = float(c1 + oh * (c1 * (c1 + 2 * g.highlightTint[i] * (1 - c1)) - c1));
        }
    }
    // Runs last so that it judges the finished colour. Unlike the earlier warning, a single
    // channel at 1 or above gives solid red.
    if (s.postExposureWarning) {
        if (c[0] >= 1 || c[1] >= 1 || c[2] >= 1) {
            c[0] = 1, c[1] = 0, c[2] = 0;
        } else if (c[0] <= 0 && c[1] <= 0 && c[2] <= 0) {
            c[0] = 0, c[1] = 1, c[2] = 0;
        }
    }
}

}  // namespace

// Points per axis: 4 makes a cube of 64 colours, 8 one of 512.
int ZOVAdvancedColorLUTGenerator::cubeDimensionForPlatformType(unsigned platformType) {
    switch (platformType) {
        case 7:
        case 8:
        case 25:
        case 26:
            return 4;
        default:
            return 8;
    }
}

ZOVAdvancedColorLUTGenerator::ZOVAdvancedColorLUTGenerator()
    : ZOVAdvancedColorLUTGenerator(cubeDimensionForPlatformType(UIDeviceHardware::platformType())) {}

// Two points per axis is the minimum because colorCubeData() divides by the dimension less one.
ZOVAdvancedColorLUTGenerator::ZOVAdvancedColorLUTGenerator(int dimension)
    : dimension_(std::max(dimension, 2)) {}

// Spreads eight band settings over 256 hue positions. Each band has full weight on its plateau and
// a Gaussian falloff outside, about 0.61 at 10 degrees; the sum is then limited by the two bands
// around that hue.
std::array<float, 256> ZOVAdvancedColorLUTGenerator::buildBandCurve(const std::array<float, 8>& v) {
    std::array<float, 256> curve{};
    if (std::all_of(v.begin(), v.end(), [](float value) { return value == 0; })) return curve;
    static const float kBoundaries[8] = {0, 47, 80, 143, 195, 235, 280, 327};
    // The first and last plateaus both belong to band 0, which therefore continues across the
    // 0/360 seam.
    static const float kPlateaus[9][2] = {{-33, -10}, {10, 37},   {57, 70},   {90, 133}, {153, 185},
                                          {205, 225}, {245, 270}, {290, 317}, {337, 360}};
    for (int k = 0; k < 256; ++k) {
        const double x = k * 360.0 / 256;
        double value = 0;
        for (int pass = 0; pass < 9; ++pass) {
            const double lo = kPlateaus[pass][0], hi = kPlateaus[pass][1];
            const double weight = x < lo   ? std::exp(-(lo - x) * (lo - x) / 200)
                                  : x > hi ? std::exp(-(x - hi) * (x - hi) / 200)
                                           : 1.0;
            value += v[std::size_t(pass % 8)] * weight;
        }
        int nearest = 0;
        for (int i = 1; i < 8; ++i)
            if (std::abs(kBoundaries[i] - x) < std::abs(kBoundaries[nearest] - x)) nearest = i;
        // Overlapping tails can add up to more than either neighbour, so the sum is held between
        // the two. With all bands at 0.5 the curve is 0.5 throughout.
        const float a = v[std::size_t(nearest)], b = v[std::size_t((nearest + 1) % 8)];
        curve[std::size_t(k)] = std::clamp(float(value), std::min(a, b), std::max(a, b));
    }
    return curve;
}

void ZOVAdvancedColorLUTGenerator::crossProcessColor(float& r, float& g, float& b, float amount) {
    // The floor at 0 matters because a negative base with a fractional exponent gives NaN.
    r = r + (1.1f * std::pow(std::max(r, 0.0f), 1.3f) - r) * amount;
    g = g + (contrastCurve(g, 1.0f) - g) * amount;
    // At amount 1 blue is squeezed from 0...1 into 0.1...0.9.
    b = b + (0.8f * b + 0.1f - b) * amount;
}

// The void pointer hides Generation from callers, while shared_ptr still destroys it with its real
// type.
std::shared_ptr<const void> ZOVAdvancedColorLUTGenerator::prepare() const {
    auto g = std::make_shared<Generation>();
    g->s = sanitised(settings_);
    // Everything below reads the cleaned copy; using settings_ directly would let NaN back in.
    const DevelopSettings& s = g->s;
    hslToRgb(s.splitToningShadowsHue, s.splitToningShadowsSaturation, 0.5f, g->shadowTint[0],
             g->shadowTint[1], g->shadowTint[2]);
    hslToRgb(s.splitToningHilitesHue, s.splitToningHilitesSaturation, 0.5f, g->highlightTint[0],
             g->highlightTint[1], g->highlightTint[2]);
    hslToRgb(s.monochromeHue, 1, 0.5f, g->monochromeTint[0], g->monochromeTint[1], g->monochromeTint[2]);
    g->hueCurve = buildBandCurve(s.hueBands);
    g->saturationCurve = buildBandCurve(s.saturationBands);
    g->brightnessCurve = buildBandCurve(s.brightnessBands);
    g->exposureGain = std::pow(2.0f, s.exposure);
    g->fillSquared = s.fillLight * s.fillLight;
    g->fillConstant = 20.0 * double(g->fillSquared);
    const double tp = s.wbTemperature;
    // Temperature -1, 0 and 1 give 3000, 6500 and 30000 kelvin; the square makes changes near 0
    // gentle, so 0.5 gives 12375.
    const double kelvin = tp < 0 ? 6500 - 3500 * tp * tp : 6500 + 23500 * tp * tp;
    g->gains = whiteBalance_.rgbMultipliersForTemperature(kelvin, s.wbTint, 1.0);
    const auto white = illuminant();
    g->model = CIECAM02Init({white[0] * 100.0, white[1] * 100.0, white[2] * 100.0, 20, 4, 1, 1});
    return g;
}

std::array<float, 3> ZOVAdvancedColorLUTGenerator::developedColor(const void* prepared, float red,
                                                                  float green, float blue) {
    // The cast is unchecked, so the pointer must come from prepare() and its owner must outlive
    // the call.
    const Generation& g = *static_cast<const Generation*>(prepared);
    float c[3] = {red, green, blue};
    toneSteps(g, c);
    const double saturation = colourSteps(g, c);
    toningSteps(g, c, saturation);
    // Only non-finite values are replaced; finite ones outside 0...1 pass through unclamped.
    for (float& value : c)
        if (!std::isfinite(value)) value = 0;
    return {c[0], c[1], c[2]};
}

std::array<float, 3> ZOVAdvancedColorLUTGenerator::developedColor(float red, float green, float blue) const {
    // The temporary owner lives until the call ends. All shared state is rebuilt each time, so for
    // many colours call prepare() once instead.
    return developedColor(prepare().get(), red, green, blue);
}

base::Data ZOVAdvancedColorLUTGenerator::colorCubeData() const {
    const std::shared_ptr<const void> prepared = prepare();
    const int n = dimension_;
    const std::size_t slice = std::size_t(n) * std::size_t(n);
    std::vector<float> entries(slice * std::size_t(n) * 4, 0.0f);
    // Each blue index writes its own slice, so the tasks need no lock. Red varies fastest: with n
    // = 8, red 1, green 2, blue 3 is entry 3 * 64 + 2 * 8 + 1 = 209.
    base::concurrentPerform(std::size_t(n), [&](std::size_t blue) {
        float* entry = entries.data() + blue * slice * 4;
        for (int green = 0; green < n; ++green)
            for (int red = 0; red < n; ++red, entry += 4) {
                // Dividing by n - 1 puts the first and last lattice points exactly on 0 and 1.
                const auto c = developedColor(prepared.get(), float(red) / float(n - 1),
                                              float(green) / float(n - 1), float(blue) / float(n - 1));
                entry[0] = c[0], entry[1] = c[1], entry[2] = c[2], entry[3] = 1.0f;
            }
    });
    base::Data cube(entries.size() * sizeof(float));
    std::memcpy(cube.data(), entries.data(), cube.size());
    return cube;
}
