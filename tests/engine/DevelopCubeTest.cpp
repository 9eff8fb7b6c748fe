// The develop colour cube: sizes per device class, the near-identity neutral cube, the exposure
// warnings, band curves, white balance direction, and finite entries for settings that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/ZOVAdvancedColorLUTGenerator.h"

namespace {

struct Cube {
    int n;
    std::vector<float> values;
    explicit Cube(const ZOVAdvancedColorLUTGenerator& generator) : n(generator.colorCubeDimension()) {
        const base::Data data = generator.colorCubeData();
        values.resize(data.size() / sizeof(float));
        std::memcpy(values.data(), data.data(), data.size());
    }
    std::array<float, 4> at(int r, int g, int b) const {
        const float* e = values.data() + 4 * std::size_t(r + n * (g + n * b));
        return {e[0], e[1], e[2], e[3]};
    }
};

Cube cubeWith(const std::function<void(DevelopSettings&)>& change, int n = 8) {
    ZOVAdvancedColorLUTGenerator generator(n);
    change(generator.settings());
    return Cube(generator);
}

}  // namespace

TEST(DevelopCube, SizeFollowsTheDeviceClass) {
    const struct {
        unsigned type;
        int dimension;
    } cases[] = {{7, 4}, {8, 4}, {25, 4}, {26, 4}, {9, 8}, {0, 8}, {1000, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(ZOVAdvancedColorLUTGenerator::cubeDimensionForPlatformType(c.type), c.dimension) << c.type;
    EXPECT_EQ(ZOVAdvancedColorLUTGenerator(8).colorCubeData().size(), 8192u);
    EXPECT_EQ(ZOVAdvancedColorLUTGenerator(4).colorCubeData().size(), 1024u);
}

TEST(DevelopCube, NeutralSettingsGiveNearlyButNotExactlyTheIdentity) {
    // The appearance model's round trip is not exact: greys and soft colours stay within a few
    // thousandths, saturated primaries move further (their blue-yellow response changes by the
    // model's modified adaptation row).
    const Cube cube = cubeWith([](DevelopSettings&) {});
    float greys = 0, soft = 0, largest = 0;
    for (int b = 0; b < 8; ++b)
        for (int g = 0; g < 8; ++g)
            for (int r = 0; r < 8; ++r) {
                const auto e = cube.at(r, g, b);
                const float lattice[3] = {r / 7.0f, g / 7.0f, b / 7.0f};
                const bool isGrey = r == g && g == b;
                const bool isSoft = std::max({r, g, b}) - std::min({r, g, b}) <= 2;
                for (int c = 0; c < 3; ++c) {
                    const float deviation = std::abs(e[c] - lattice[c]);
                    largest = std::max(largest, deviation);
                    if (isGrey) greys = std::max(greys, deviation);
                    if (isSoft) soft = std::max(soft, deviation);
                }
                ASSERT_EQ(e[3], 1.0f);
            }
    EXPECT_GT(largest, 0.0f);
    EXPECT_LT(greys, 0.01f);
    EXPECT_LT(soft, 0.03f);
    EXPECT_LT(largest, 0.3f);
}

TEST(DevelopCube, PreExposureWarningMarksClippedAndBlackLatticeColours) {
    // The marked colour then goes through the rest of the (neutral) develop steps.
    ZOVAdvancedColorLUTGenerator neutral(8);
    const Cube cube = cubeWith([](DevelopSettings& s) { s.preExposureWarning = true; });
    const struct {
        int r, g, b;
        std::array<float, 3> mark;
    } cases[] = {
        {7, 7, 7, {1, 0, 0}},                      // all three at 1: red
        {0, 0, 0, {0, 1, 0}},                      // black: green
        {7, 0, 0, {1, 0, 0}},                      // red stays red
        {0, 7, 0, {1.0f / 3, 2.0f / 3, 0}},        // one channel: a third of the way to red
        {7, 7, 0, {1, 1.0f / 3, 0}},               // two channels: two thirds
        {3, 3, 3, {3 / 7.0f, 3 / 7.0f, 3 / 7.0f}}  // unclipped colours unmarked
    };
    for (const auto& c : cases) {
        const auto e = cube.at(c.r, c.g, c.b);
        const auto expected = neutral.developedColor(c.mark[0], c.mark[1], c.mark[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], expected[i], 1e-6f) << c.r << c.g << c.b << " " << i;
    }
    EXPECT_NEAR(cube.at(7, 7, 7)[0], 1.0f, 0.03f);
    EXPECT_NEAR(cube.at(0, 0, 0)[1], 1.0f, 0.03f);
}

TEST(DevelopCube, PostExposureWarningLeavesOnlyTheMarksAtTheEnds) {
    const Cube cube = cubeWith([](DevelopSettings& s) {
        s.postExposureWarning = true;
        s.exposure = 1.5f;
        s.contrast = 0.5f;
    });
    int red = 0;
    for (std::size_t i = 0; i < cube.values.size(); i += 4) {
        const float* e = cube.values.data() + i;
        const bool isRed = e[0] == 1 && e[1] == 0 && e[2] == 0, isGreen = e[0] == 0 && e[1] == 1 && e[2] == 0;
        red += isRed;
        if (!isRed) {
            ASSERT_TRUE(e[0] < 1 && e[1] < 1 && e[2] < 1) << i / 4;
        }
        if (!isGreen) {
            ASSERT_FALSE(e[0] <= 0 && e[1] <= 0 && e[2] <= 0) << i / 4;
        }
    }
    EXPECT_GT(red, 0);
}

TEST(DevelopCube, WhiteBalanceWarmLightCoolsMidTones) {
    const Cube warm = cubeWith([](DevelopSettings& s) { s.wbTemperature = -1; });  // 3000 K gains
    const auto grey = warm.at(4, 4, 4);
    EXPECT_GT(grey[2], grey[0] + 0.1f);
    const Cube cold = cubeWith([](DevelopSettings& s) { s.wbTemperature = 0.5f; });
    const auto other = cold.at(4, 4, 4);
    EXPECT_GT(other[0], other[2]);
}

TEST(DevelopCube, SettingsThatAreNotNumbersOrFarOutOfRangeGiveFiniteEntries) {
    const std::function<void(DevelopSettings&)> changes[] = {
        [](DevelopSettings& s) {
            s.exposure = NAN, s.gamma = NAN, s.wbTemperature = NAN, s.hueBands[2] = NAN;
        },
        [](DevelopSettings& s) { s.wbTemperature = -2, s.wbTint = 5, s.saturation = 40, s.brightness = -9; },
        [](DevelopSettings& s) { s.blacks = -1, s.gamma = 0.2f, s.crossProcess = 1, s.vibrance = -3; },
        [](DevelopSettings& s) {
            s.monochromeAmount = 1, s.monochromeSaturation = 1, s.splitToningShadowsSaturation = 1;
        },
    };
    for (const auto& change : changes) {
        const Cube cube = cubeWith(change, 4);
        for (float value : cube.values) ASSERT_TRUE(std::isfinite(value));
    }
}

TEST(DevelopCube, BandCurveHoldsAPlateauAndStopsAtZeroNeighbours) {
    std::array<float, 8> values{};
    EXPECT_EQ(ZOVAdvancedColorLUTGenerator::buildBandCurve(values), (std::array<float, 256>{}));
    values[3] = 0.8f;  // green: plateau 90..133 degrees
    const auto curve = ZOVAdvancedColorLUTGenerator::buildBandCurve(values);
    auto bin = [](double degrees) { return std::size_t(degrees * 256 / 360); };
    EXPECT_FLOAT_EQ(curve[bin(110)], 0.8f);
    EXPECT_GT(curve[bin(82)], 0.0f);  // the Gaussian edge towards yellow, nearest boundary 80
    EXPECT_LT(curve[bin(82)], 0.8f);
    EXPECT_EQ(curve[bin(60)], 0.0f);       // nearest boundary 47, between two zero bands
    EXPECT_EQ(curve[bin(200)], 0.0f);      // nearest boundary 195
    values = {0.5f, 0, 0, 0, 0, 0, 0, 0};  // red wraps over 0 and 360
    const auto red = ZOVAdvancedColorLUTGenerator::buildBandCurve(values);
    EXPECT_FLOAT_EQ(red[bin(350)], 0.5f);               // the plateau 337..360
    EXPECT_NEAR(red[0], 0.5f * std::exp(-0.5f), 1e-6);  // the edge of the plateau that ends at -10
}
