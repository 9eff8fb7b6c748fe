/*
 * Checks scalar colour maths on hand-computed values: HSL and HSV conversion, exposure, contrast
 * and tone band curves, the sRGB transfer functions and the XYZ matrices. The conversions return
 * their results through reference parameters, which the tests gather into a small struct or into
 * locals reused from one call to the next. Where two functions are inverses, the tests also run a
 * value through both and compare it with the start. Exact comparisons mark results that must not
 * drift at all, tolerances those that may round.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/ColourFunctions.h"

namespace {

struct RGB {
    float r, g, b;
};

RGB fromHsl(float h, float s, float l) {
    RGB c{};
    hslToRgb(h, s, l, c.r, c.g, c.b);
    return c;
}

}  // namespace

TEST(ColourFunctions, HslToRgbKnownColours) {
    // Hue is a fraction of a full turn, so 0 and 1 are both red. Hue -1 stands for no hue and
    // yields grey at the lightness even with saturation 1. For {0, 0.5, 0.75} the spread is (1 -
    // |2 * 0.75 - 1|) * 0.5 = 0.25, centred on 0.75: 0.875 and 0.625.
    struct Case {
        float h, s, l;
        RGB expected;
    } cases[] = {
        {0, 1, 0.5f, {1, 0, 0}},
        {1.0f / 3, 1, 0.5f, {0, 1, 0}},
        {2.0f / 3, 1, 0.5f, {0, 0, 1}},
        {1.0f / 6, 1, 0.5f, {1, 1, 0}},
        {0.5f, 1, 0.5f, {0, 1, 1}},
        {5.0f / 6, 1, 0.5f, {1, 0, 1}},
        {1, 1, 0.5f, {1, 0, 0}},
        {0, 1, 0.25f, {0.5f, 0, 0}},
        {0, 0.5f, 0.75f, {0.875f, 0.625f, 0.625f}},
        {-1, 1, 0.3f, {0.3f, 0.3f, 0.3f}},
        {0.4f, 0, 0.6f, {0.6f, 0.6f, 0.6f}},
    };
    for (const auto& c : cases) {
        RGB rgb = fromHsl(c.h, c.s, c.l);
        EXPECT_NEAR(rgb.r, c.expected.r, 1e-5) << c.h << " " << c.s << " " << c.l;
        EXPECT_NEAR(rgb.g, c.expected.g, 1e-5) << c.h << " " << c.s << " " << c.l;
        EXPECT_NEAR(rgb.b, c.expected.b, 1e-5) << c.h << " " << c.s << " " << c.l;
    }
    // Hues far outside 0..1 and NaN do not overflow the sextant; they fall into the first one.
    RGB odd = fromHsl(1e30f, 1, 0.5f);
    EXPECT_EQ(odd.r, 1.0f);
    fromHsl(NAN, 1, 0.5f);
}

TEST(ColourFunctions, RgbToHslAndHsv) {
    float h, s, l;
    rgbToHsl(1, 0, 0, h, s, l);
    EXPECT_FLOAT_EQ(h, 1);  // 5/6 + 1/6: red's branch gives 1, not 0
    EXPECT_FLOAT_EQ(s, 1);
    EXPECT_FLOAT_EQ(l, 0.5f);
    rgbToHsl(0.2f, 0.2f, 0.2f, h, s, l);
    // Grey has no hue, and -1 is the marker that hslToRgb accepts back; rgbToHsv below reports 0
    // instead.
    EXPECT_EQ(h, -1);
    EXPECT_EQ(s, 0);
    EXPECT_FLOAT_EQ(l, 0.2f);
    rgbToHsl(0.875f, 0.625f, 0.625f, h, s, l);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(l, 0.75f);
    rgbToHsl(NAN, 0.5f, 0.25f, h, s, l);  // a NaN component is ignored by max and min
    EXPECT_FLOAT_EQ(l, 0.375f);

    float v;
    rgbToHsv(0.2f, 0.2f, 0.2f, h, s, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_FLOAT_EQ(v, 0.2f);
    rgbToHsv(0.8f, 0.4f, 0.2f, h, s, v);
    // Saturation is (0.8 - 0.2) / 0.8 = 0.75, still relative to the maximum, while v is (0.8 +
    // 0.2) / 2.
    EXPECT_FLOAT_EQ(s, 0.75f);
    EXPECT_FLOAT_EQ(v, 0.5f);  // the mid-range, not the maximum
    float hslHue;
    rgbToHsl(0.8f, 0.4f, 0.2f, hslHue, s, l);
    EXPECT_EQ(h, hslHue);
}

TEST(ColourFunctions, HslRoundTrip) {
    // Steps of 0.125 are exact in binary, so each loop reaches 1 itself; the greys on the diagonal
    // pass through hue -1.
    for (float r = 0; r <= 1; r += 0.125f)
        for (float g = 0; g <= 1; g += 0.125f)
            for (float b = 0; b <= 1; b += 0.125f) {
                float h, s, l;
                rgbToHsl(r, g, b, h, s, l);
                RGB back = fromHsl(h, s, l);
                EXPECT_NEAR(back.r, r, 2e-6) << r << " " << g << " " << b;
                EXPECT_NEAR(back.g, g, 2e-6) << r << " " << g << " " << b;
                EXPECT_NEAR(back.b, b, 2e-6) << r << " " << g << " " << b;
            }
}

TEST(ColourFunctions, ToneCurves) {
    for (float c : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f}) {
        EXPECT_NEAR(exposureCurve(c, 1), c, 1e-6) << c;
        // Mid-grey is the pivot: amounts from -2 to 2 leave it in place.
        EXPECT_NEAR(contrastCurve(0.5f, c * 4 - 2), 0.5f, 1e-7);
    }
    for (float gain : {0.25f, 1.0f, 3.0f}) EXPECT_EQ(exposureCurve(0, gain), 0.0f);
    EXPECT_GT(exposureCurve(0.5f, 1.5f), 0.5f);
    EXPECT_LT(exposureCurve(0.5f, 0.5f), 0.5f);
    EXPECT_EQ(contrastCurve(0, 1), 0.0f);
    EXPECT_EQ(contrastCurve(1, 1), 1.0f);
    // At amount 1 the curve is a half sine wave: 0.25 becomes (sin(-45 degrees) + 1) / 2, about
    // 0.146.
    EXPECT_FLOAT_EQ(contrastCurve(0.25f, 1), float((std::sin(-0.25 * M_PI) + 1) / 2));
    EXPECT_EQ(contrastCurve(0.25f, 0), 0.25f);
    EXPECT_GT(contrastCurve(0.25f, -1), 0.25f);  // negative amounts flatten
    EXPECT_EQ(mixValues(2, 4, 0.25f), 2.5f);
    EXPECT_FLOAT_EQ(lumaFromRgb(1, 1, 1), 1);
    // Green's Rec. 601 weight, not the 0.7152 that the mosaic kernel's test uses.
    EXPECT_FLOAT_EQ(lumaFromRgb(0, 1, 0), 0.587f);
}

TEST(ColourFunctions, ToneBandsKeepBlackAndWhiteFixed) {
    struct Band {
        float low, high;
    } bands[] = {{0, 0.3f}, {0, 0.6f}, {0.4f, 1}, {0.7f, 1}};
    for (const auto& band : bands)
        for (float amount : {-0.3f, 0.15f, 0.3f}) {
            EXPECT_NEAR(toneBandOffset(0, band.low, band.high, amount), 0, 1e-7);
            EXPECT_NEAR(toneBandOffset(1, band.low, band.high, amount), 0, 1e-7);
            float middle = (band.low + band.high) / 2;
            // A positive product means the offset has the sign of the amount, for darkening as
            // well as brightening.
            EXPECT_GT(toneBandOffset(middle, band.low, band.high, amount) * amount, 0)
                << band.low << " " << amount;
        }
    // Strong amounts of mixed sign still cannot move black or white, since each band's offset
    // vanishes at both ends.
    EXPECT_NEAR(applyToneBands(0, 1, -1, 1, -1), 0, 1e-7);
    EXPECT_NEAR(applyToneBands(1, -1, 1, -1, 1), 1, 1e-6);
    EXPECT_EQ(applyToneBands(0.42f, 0, 0, 0, 0), 0.42f);
    EXPECT_GT(applyToneBands(0.2f, 0, 1, 0, 0), 0.2f);
    EXPECT_LT(applyToneBands(0.8f, 0, 0, -1, 0), 0.8f);
}

TEST(ColourFunctions, TransferFunctions) {
    // The threshold itself belongs to the linear segment, hence the exact comparison; the same
    // holds for the inverse at 0.0031308.
    EXPECT_EQ(srgbToLinear(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(srgbToLinear(0), 0);
    EXPECT_NEAR(srgbToLinear(1), 1, 1e-6);
    EXPECT_NEAR(linearToSrgb(1), 1, 1e-6);
    EXPECT_EQ(linearToSrgb(0.0031308f), 12.92f * 0.0031308f);
    EXPECT_NEAR(srgbToLinear(0.5f), 0.21404114f, 1e-6);
    for (float x = 0; x <= 1; x += 1.0f / 64) EXPECT_NEAR(linearToSrgb(srgbToLinear(x)), x, 2e-6) << x;
}

TEST(ColourFunctions, XyzMatrices) {
    float x, y, z;
    rgbToXyz(1, 1, 1, x, y, z);
    // White gives the sum of each matrix row, close to the D50 white point with Y at 1.
    EXPECT_FLOAT_EQ(x, 0.964f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_FLOAT_EQ(z, 0.826f);
    for (RGB c : {RGB{1, 0, 0}, RGB{0.2f, 0.5f, 0.9f}, RGB{0.3f, 0.3f, 0.3f}}) {
        rgbToXyz(c.r, c.g, c.b, x, y, z);
        RGB back{};
        xyzToRgb(x, y, z, back.r, back.g, back.b);
        EXPECT_NEAR(back.r, c.r, 1e-3);
        EXPECT_NEAR(back.g, c.g, 1e-3);
        EXPECT_NEAR(back.b, c.b, 1e-3);
    }
}
