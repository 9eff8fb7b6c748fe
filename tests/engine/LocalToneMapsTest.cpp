// Local tone maps: the radius list, the edge-aware refinement worked by hand, flat planes, strong
// edges, progress and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/core/LCELocalToneMaps.h"

// The largest radius is the shorter side times the fraction, cut to a whole number: 3024 x 0.1 =
// 302.4 gives 302, and 9 x 0.1 = 0.9 gives 0. Later entries come from dividing by the divisor.
TEST(LocalToneMaps, RadiiShrinkByTheDivisorAndRunSmallestFirst) {
    const struct {
        int width, height, divisor;
        double fraction;
        std::vector<int> radii;
    } cases[] = {
        {1200, 1000, 5, 0.1f, {100, 20, 4, 1}},
        {1000, 800, 5, 0.1f, {80, 16, 3, 0}},
        {4032, 3024, 5, 0.1f, {302, 60, 12, 2, 0}},
        {9, 9, 5, 0.1f, {0}},
        {15, 19, 5, 0.1f, {1}},
        {1000, 1000, 4, 0.1, {100, 25, 6, 1}},
        {1000, 1000, 1, 0.1, {100}},  // a divisor that cannot shrink ends the list
    };
    // Whole vectors are compared, so the order and the length of the list count as well as its
    // values.
    for (const auto& c : cases)
        EXPECT_EQ(edgeAwareBlurRadii(c.width, c.height, c.divisor, c.fraction), c.radii)
            << c.width << "x" << c.height << " / " << c.divisor;
}

TEST(LocalToneMaps, OneLevelRefinesByHand) {
    // 5 x 5 at fraction 0.2: one level of radius 1 (no box mean, 3 x 3 refinement). The centre 110
    // among 100s: S = 4096 + 4096 + 8 W(-10), W(10) = 2533, so (V + S/2) / S = 103.
    std::vector<std::uint8_t> plane(25, 100);
    // Index 12 is row 2, column 2 of the 5 x 5 plane. Both weights of 4096 go with the value 110
    // and the eight neighbours with 100: V = 8192 x 110 + 20264 x 100 = 2927520 over S = 28456,
    // which is 102.9 and rounds to 103.
    plane[12] = 110;
    auto result = buildEdgeAwareBlurPyramid(plane.data(), 5, 5, 5, nullptr, 0.2);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)[12], 103);
    // A corner pixel has only four samples inside (itself and three neighbours), all 100.
    EXPECT_EQ((*result)[0], 100);
}

TEST(LocalToneMaps, FlatPlanesAndTinyPlanesComeBackUnchanged) {
    // At fraction 0.1 these sides give largest radii of 0, 4 and 10, so the flat plane meets both
    // the case without smoothing and real averaging. A weighted mean of equal values must not
    // drift through rounding.
    for (int size : {3, 40, 101}) {
        std::vector<std::uint8_t> flat(std::size_t(size * size), 77);
        auto result = buildEdgeAwareBlurPyramid(flat.data(), size, size, 5, nullptr, 0.1);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, flat) << size;
    }
    std::vector<std::uint8_t> noise{1, 200, 3, 250, 90, 0, 14, 180, 60};
    EXPECT_EQ(*buildEdgeAwareBlurPyramid(noise.data(), 3, 3, 5, nullptr, 0.1), noise);  // radius 0
}

TEST(LocalToneMaps, AStrongEdgeKeepsMostOfItsContrast) {
    const int width = 120, height = 100;
    std::vector<std::uint8_t> plane(std::size_t(width * height));
    // The step lies between columns 59 and 60, the two columns checked below.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) plane[std::size_t(y * width + x)] = x < width / 2 ? 0 : 255;
    auto result = buildEdgeAwareBlurPyramid(plane.data(), width, height, 5, nullptr, 0.1);
    ASSERT_TRUE(result);
    // The first and last rows are included because their windows reach past the plane. The limits
    // mirror each other (255 - 40 = 215), and the outer columns, far from the step, must stay
    // exact.
    for (int y : {0, height / 2, height - 1}) {
        EXPECT_LT((*result)[std::size_t(y * width + width / 2 - 1)], 40) << y;
        EXPECT_GT((*result)[std::size_t(y * width + width / 2)], 215) << y;
        EXPECT_EQ((*result)[std::size_t(y * width)], 0);
        EXPECT_EQ((*result)[std::size_t(y * width + width - 1)], 255);
    }
}

TEST(LocalToneMaps, ProgressRunsToOneAndStoppingGivesNothing) {
    const int width = 60, height = 50;
    std::vector<std::uint8_t> bgra(std::size_t(width * height * 4));
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = std::uint8_t(i * 7);
    std::mutex mutex;
    float highest = 0, lowest = 1;
    auto maps = LCELocalToneMaps::localToneMapsFromImageBGRA8Data(bgra.data(), width, height, [&](float p) {
        // The lock keeps both extremes right if progress is reported from several threads at once.
        std::lock_guard lock(mutex);
        highest = std::max(highest, p), lowest = std::min(lowest, p);
        return true;
    });
    ASSERT_TRUE(maps);
    EXPECT_EQ(maps->width(), width);
    EXPECT_EQ(maps->localToneMapData().size(), std::size_t(width * height));
    EXPECT_GE(lowest, 0.0f);
    EXPECT_NEAR(highest, 1.0f, 1e-5f);
    imaging::Bitmap image = maps->localToneMapsImage();
    EXPECT_EQ(image.format, imaging::PixelFormat::L8);
    EXPECT_EQ(image.colorSpace, imaging::ColorSpace::GrayGamma22);
    // Row 3, column 5 is element 3 x 60 + 5 = 185 of the map, so the image must keep the map's row
    // order.
    EXPECT_EQ(image.row(3)[5], maps->getLocalToneMapDataPtr()[3 * width + 5]);

    std::atomic<int> calls{0};
    auto stopped = LCELocalToneMaps::localToneMapsFromImageBGRA8Data(bgra.data(), width, height, [&](float) {
        ++calls;
        return false;
    });
    EXPECT_FALSE(stopped);
    // This callback agrees until progress reaches 0.3, so it covers a stop in mid-run. The plane
    // reads one byte per pixel, 3000 of the buffer's 12000.
    EXPECT_FALSE(buildEdgeAwareBlurPyramid(
        bgra.data(), width, height, 5, [](float p) { return p < 0.3f; }, 0.1));
}
