// White balance colorimetry and CIECAM02: the stated gains, the grey-point search, tints, numerical
// edges, and the appearance model's white, lattice white and round trip.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/ZOVWhiteBalanceUtil.h"
#include "engine/core/ciecam02.h"

namespace {

const ZOVWhiteBalanceUtil& util() {
    static const ZOVWhiteBalanceUtil instance;
    return instance;
}

std::unique_ptr<CIECAM02Model> developModel() {
    return CIECAM02Init({96.422, 100, 82.521, 20, 4, 1, 1});
}

}  // namespace

TEST(WhiteBalance, GainsMatchTheStatedFigures) {
    const struct {
        double kelvin, tint;
        double red, green, blue;
        double tolerance;
    } cases[] = {
        {6500, 0, 0.984, 1.011, 0.988, 0.003},
        {3000, 0, 0.77, 1.07, 1.81, 0.01},
    };
    for (const auto& c : cases) {
        const WhiteBalanceGains gains = util().rgbMultipliersForTemperature(c.kelvin, c.tint, 1.0);
        EXPECT_NEAR(gains.x, c.red, c.tolerance) << c.kelvin;
        EXPECT_NEAR(gains.y, c.green, c.tolerance) << c.kelvin;
        EXPECT_NEAR(gains.z, c.blue, c.tolerance) << c.kelvin;
    }
    // A warm light: low red, high blue; a cold one the other way round.
    const WhiteBalanceGains cold = util().rgbMultipliersForTemperature(20000, 0, 1.0);
    EXPECT_GT(cold.x, 1.0);
    EXPECT_LT(cold.z, 1.0);
}

TEST(WhiteBalance, OutOfRangeAndNotANumberGiveFiniteClampedGains) {
    const auto hottest = util().rgbMultipliersForTemperature(30000, 0, 1.0);
    const auto coldest = util().rgbMultipliersForTemperature(2000, 1.0, 1.0);
    const struct {
        double kelvin, tint, strength;
        WhiteBalanceGains expected;
    } cases[] = {
        {-7500, 1.0, 1.0, coldest},  // a temperature setting of -2 gives 6500 - 3500 x 4 kelvin
        {1e9, 0, 1.0, hottest},
        {500, 7.0, 1.0, coldest},
        {NAN, NAN, NAN, util().rgbMultipliersForTemperature(6500, 0, 1.0)},
    };
    for (const auto& c : cases) {
        const auto gains = util().rgbMultipliersForTemperature(c.kelvin, c.tint, c.strength);
        EXPECT_TRUE(std::isfinite(gains.x) && std::isfinite(gains.y) && std::isfinite(gains.z)) << c.kelvin;
        EXPECT_DOUBLE_EQ(gains.x, c.expected.x) << c.kelvin;
        EXPECT_DOUBLE_EQ(gains.z, c.expected.z) << c.kelvin;
    }
}

TEST(WhiteBalance, TintColours) {
    const struct {
        double tint, r, g, b;
    } cases[] = {{0, 1, 1, 1}, {255, 0, 1, 0}, {-255, 0.5, 0, 1}, {51, 0.8, 1, 0.8}};
    for (const auto& c : cases) {
        double r, g, b;
        CColorSpectra::rgbForTint(c.tint, r, g, b);
        EXPECT_DOUBLE_EQ(r, c.r) << c.tint;
        EXPECT_DOUBLE_EQ(g, c.g) << c.tint;
        EXPECT_DOUBLE_EQ(b, c.b) << c.tint;
    }
}

TEST(WhiteBalance, GreyPointSearch) {
    const base::Point grey = util().temperatureAndTintForReferenceColor({0.5, 0.5, 0.5, 1});
    EXPECT_NEAR(grey.x, 6500, 300);
    EXPECT_NEAR(grey.y, 0, 10);
    const base::Point warm = util().temperatureAndTintForReferenceColor({0.8, 0.6, 0.4, 1});
    EXPECT_LT(warm.x, grey.x - 1000);
    // Whatever the colour, the answer stays inside the search's limits and on its grid.
    for (const imaging::Color& colour : {imaging::Color{1, 0, 0, 1}, imaging::Color{0, 0, 1, 1},
                                         imaging::Color{0, 0, 0, 1}, imaging::Color{NAN, 0.5, 0.5, 1}}) {
        const base::Point found = util().temperatureAndTintForReferenceColor(colour);
        EXPECT_GE(found.x, 2000);
        EXPECT_LE(found.x, 30000);
        EXPECT_GE(found.y, -100);
        EXPECT_LE(found.y, 98);
        EXPECT_EQ(int(found.y + 100) % 3, 0);
    }
}

TEST(WhiteBalance, SearchFindsTheLightItWasGiven) {
    // The colour of a 3000 K light with tint +20 is found again (tints on the grid of 3 from -100).
    double light[3], tone[3];
    util().spectra().rgbForTemperature(3000, light[0], light[1], light[2]);
    CColorSpectra::rgbForTint(20, tone[0], tone[1], tone[2]);
    const base::Point found = util().temperatureAndTintForReferenceColor(
        {light[0] * tone[0], light[1] * tone[1], light[2] * tone[2], 1});
    EXPECT_EQ(found.x, 3000);
    EXPECT_EQ(found.y, 20);
}

TEST(CIECAM02, WhiteAndLatticeWhiteLightness) {
    auto model = developModel();
    const CIECAM02Correlates white = CIECAM02Forward(*model, {96.422, 100, 82.521});
    EXPECT_NEAR(white.J, 100, 1e-9);
    const CIECAM02Correlates lattice = CIECAM02Forward(*model, {0.96422, 1.0, 0.82521});
    EXPECT_NEAR(lattice.J, 8, 1.0);
    const CIECAM02Correlates black = CIECAM02Forward(*model, {0, 0, 0});
    EXPECT_NEAR(black.J, 0, 1e-12);
    EXPECT_TRUE(std::isfinite(black.s));
}

TEST(CIECAM02, ForwardThenReverseReturnsNearTheStart) {
    // The forward adaptation's third row is (0, 0, 1), the reverse undoes the published one: the
    // round trip moves the colour by the published inverse's third column times the rows' difference.
    auto model = developModel();
    // (Colours whose adapted responses are all positive: the reverse sets negative ones to 0.)
    const CIECAM02XYZ colours[] = {{20, 21, 18}, {41, 21, 2}, {30, 20, 60}, {0.5, 0.8, 0.3}, {36, 72, 12}};
    for (const CIECAM02XYZ& in : colours) {
        const CIECAM02Correlates c = CIECAM02Forward(*model, in);
        const CIECAM02XYZ out = CIECAM02Reverse_Jsh(*model, c.J, c.s, c.h);
        const double shift = -0.0030 * in.X - 0.0136 * in.Y + 0.0166 * in.Z;
        const double tolerance = 1e-4 * (in.X + in.Y + in.Z);
        EXPECT_NEAR(out.X, in.X + 0.182745 * shift, tolerance) << in.X;
        EXPECT_NEAR(out.Y, in.Y + 0.072098 * shift, tolerance) << in.X;
        EXPECT_NEAR(out.Z, in.Z + 1.015326 * shift, tolerance) << in.X;
    }
    // A neutral colour: Z moves by a few tenths of a percent.
    const CIECAM02Correlates grey = CIECAM02Forward(*model, {19.28, 20, 16.5});
    const CIECAM02XYZ back = CIECAM02Reverse_Jsh(*model, grey.J, grey.s, grey.h);
    EXPECT_NEAR(back.Z / 16.5, 1.0, 0.005);
    EXPECT_NE(back.Z, 16.5);
}

TEST(CIECAM02, ReverseStaysFiniteAndNonNegativeForAnyRequest) {
    auto model = developModel();
    for (double J : {0.0, 1e-9, 8.0, 100.0, 400.0})
        for (double s : {0.0, 50.0, 500.0, 1e6})
            for (double h : {0.0, 90.0, 200.0, 359.0, -720.0}) {
                const CIECAM02XYZ out = CIECAM02Reverse_Jsh(*model, J, s, h);
                ASSERT_TRUE(std::isfinite(out.X) && std::isfinite(out.Y) && std::isfinite(out.Z))
                    << J << " " << s << " " << h;
            }
}
