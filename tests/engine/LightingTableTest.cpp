// The LCE image model: level clamping, band nodes, the look-up table's stated bytes, its image and
// preprocessing into tone maps and statistics.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestImages.h"
#include "engine/core/LCEImageModel.h"

namespace {

int entry(const std::vector<std::uint8_t>& table, int row, int column) {
    return table[std::size_t(row * 32 + column) * 4];
}

}  // namespace

TEST(LightingTable, LevelsAreHeldToZeroToOne) {
    LCEImageModel model;
    const struct { double in, out; } cases[] = {{1.7, 1}, {-0.2, 0}, {0.4, 0.4}, {NAN, 0}};
    for (const auto& c : cases) {
        model.setBrighteningLevel(c.in);
        model.setDarkeningLevel(c.in);
        EXPECT_EQ(model.brighteningLevel(), c.out) << c.in;
        EXPECT_EQ(model.darkeningLevel(), c.out) << c.in;
    }
}

TEST(LightingTable, NeutralSettingsGiveTheIdentityTable) {
    LCEImageModel model;
    const auto table = model.lutData();
    ASSERT_EQ(table.size(), 4096u);
    for (int row = 0; row < 32; ++row)
        for (int j = 0; j < 32; ++j) {
            const int expected = int(std::floor(255.0 * j / 31 + 0.5));
            ASSERT_EQ(entry(table, row, j), expected) << row << " " << j;
            ASSERT_EQ(table[std::size_t(row * 32 + j) * 4 + 1], expected);
            ASSERT_EQ(table[std::size_t(row * 32 + j) * 4 + 3], 255);
        }
    EXPECT_NEAR(LCEImageModel::toneWeight(1), std::pow(8 / 255.0, 3), 1e-9);  // row 1 reads tone level 8
    EXPECT_EQ(LCEImageModel::toneWeight(31), 1.0f);
}

TEST(LightingTable, BandsAddToTheNodesAndShapeTheTable) {
    // No statistics: the automatic nodes are 0, so the curves are the bands' own: brightening node 0
    // gets 0.5 x 0.4 = 0.2 (peak gain 1 + 0.2 x 6 at tone 0), darkening node 3 a tenth of 0.5.
    LCEImageModel model;
    model.setBrilvaneBands(std::vector<float>{0.4f, 0, 0, -0.5f, 0});
    std::vector<float> brightening(256), darkening(256);
    model.setupBrighteningCurve(brightening.data(), darkening.data());
    EXPECT_NEAR(brightening[0], 2.2f, 1e-5f);
    EXPECT_NEAR(darkening[191], 1 + 0.05f * 3 * std::exp(-0.0625f / 1800), 1e-5f);
    const auto table = model.lutData();
    EXPECT_EQ(entry(table, 0, 10), 157);  // row 0 reads curve index 0: b = 2.2 at x = 10/31
    // Seven bands make seven nodes: the last one is centred on tone 255.
    model.setBrilvaneBands(std::vector<float>{0, 0, 0, 0, 0, 0, 0.3f});
    model.setupBrighteningCurve(brightening.data(), darkening.data());
    EXPECT_NEAR(brightening[255], 1 + 0.15f * 6, 1e-5f);
}

TEST(LightingTable, DarkeningHoldsBackOnlyBelowOne) {
    // Flat curves, darkening level 1: y + 0.5 W[t] sin((y - 1) pi), with W = 1 on the top row and 0 on
    // the bottom one; a value of 1 is left as it is.
    LCEImageModel model;
    model.setDarkeningLevel(1.0);
    const auto table = model.lutData();
    EXPECT_EQ(entry(table, 31, 31), 255);
    EXPECT_EQ(entry(table, 31, 16), 4);
    EXPECT_EQ(entry(table, 0, 16), 132);
}

TEST(LightingTable, ImageFlipsSoToneGrowsWithY) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    LCEImageModel model;
    model.setBrilvaneBands(std::vector<float>{1, 0, 0, 0, 0});
    const auto table = model.lutData();
    const imaging::Image image = model.lutCIImage();
    EXPECT_EQ(image.extent(), (base::Rect{0, 0, 32, 32}));
    auto bitmap = enginetest::unmanagedContext()->render(image, image.extent(), imaging::PixelFormat::RGBA8,
                                                         imaging::ColorSpace::None);
    ASSERT_TRUE(bitmap);
    // Row 0 of the data (tone 0) is the bottom row of the picture.
    EXPECT_EQ(bitmap->row(31)[10 * 4], entry(table, 0, 10));
    EXPECT_EQ(bitmap->row(0)[10 * 4], entry(table, 31, 10));
}

TEST(LightingTable, PreprocessingMakesToneMapsAndStatistics) {
    LCEImageModel model;
    auto photo = std::make_shared<const imaging::Bitmap>(enginetest::testPhoto(60, 40));
    model.setInputImage(photo);
    bool made = false;
    model.preprocessUsingProgressBlock(nullptr, [&](bool ok) { made = ok; });
    EXPECT_TRUE(made);
    ASSERT_TRUE(model.localToneMaps());
    EXPECT_EQ(model.localToneMaps()->width(), 60);
    EXPECT_GT(model.lightCurveModel().sampleMean(), 0.2f);
    model.setInputImage(nullptr);  // drops the copies, keeps the statistics
    EXPECT_FALSE(model.localToneMaps());
    EXPECT_FALSE(model.inputImageBGRAData());
    EXPECT_GT(model.lightCurveModel().sampleMean(), 0.2f);
    model.setInputImage(photo);
    model.preprocessUsingProgressBlock([](float) { return false; }, [&](bool ok) { made = ok; });
    EXPECT_FALSE(made);
}
