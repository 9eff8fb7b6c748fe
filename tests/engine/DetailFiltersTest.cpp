// Detail filters: identity short-cuts, the stated radii and scales, the smoothing passes, the
// upsampling pass's region of interest and its edge-following result, dehazing.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestImages.h"
#include "engine/core/ZOVDetailFilters.h"

namespace {

// Wraps the test picture in an Image anew on each call, so the identity test keeps a single result
// and uses it both as the filters' input and as the object to compare with.
imaging::Image photo() {
    return imaging::Image::fromBitmap(enginetest::testPhoto());
}

}  // namespace

TEST(DetailFilters, SharpenAndBlurAtTheirIdentityReturnTheInputItself) {
    const imaging::Image input = photo();
    ZOVSharpenFilter sharpen;
    sharpen.setValue("inputImage", input);
    EXPECT_TRUE(sharpen.outputImage().isSameImage(input));
    // The same filter object is asked again after one value changes, so this also shows that the
    // output follows the current values and not the earlier identity result.
    sharpen.setValue("inputAmount", 0.5f);
    EXPECT_FALSE(sharpen.outputImage().isSameImage(input));
    ZOVBlurFilter blur;
    blur.setValue("inputImage", input);
    EXPECT_TRUE(blur.outputImage().isSameImage(input));
    ZOVSmoothFilter smooth;
    smooth.setValue("inputImage", input);
    // Sharpen and blur start at their identity, while this filter is given its zero radius
    // explicitly before the short-cut is expected.
    smooth.setValue("inputRadius", 0.0f);
    EXPECT_TRUE(smooth.outputImage().isSameImage(input));
    // Filters without an input image give an empty Image, which converts to false, instead of
    // failing.
    EXPECT_FALSE(ZOVSharpenFilter().outputImage());
    EXPECT_FALSE(ZOVBlurFilter().outputImage());
    EXPECT_FALSE(ZOVSmoothFilter().outputImage());  // logs "ZOVSmoothFilter: inputImage is nil"
}

TEST(DetailFilters, RadiiAndScalesFollowTheImageSize) {
    // The expected radius equals sqrt(4000 * 3000) / 1000 = 3.4641 at the setting 0.5. Doubling
    // both sides doubles that root, so the second case expects twice the radius and twice the
    // tolerance.
    EXPECT_NEAR(ZOVSharpenFilter::radiusFor({4000, 3000}, 0.5), 3.4641, 1e-4);
    EXPECT_NEAR(ZOVSharpenFilter::radiusFor({8000, 6000}, 0.5), 2 * 3.4641, 2e-4);
    // Both results fit half the limit divided by the length, capped at 1: 2048 / 10000 = 0.2048,
    // while 2048 / 2000 would exceed 1, so the smaller picture keeps its full size.
    EXPECT_DOUBLE_EQ(ZOVBlurFilter::workingScale(10000, 4096), 0.2048);
    EXPECT_DOUBLE_EQ(ZOVBlurFilter::workingScale(2000, 4096), 1.0);
    // Two passes work at one third and two thirds of the picture, rounded to the nearest pixel:
    // 301 / 3 = 100.33 gives 100 and 200 / 3 = 66.67 gives 67, then 200.67 gives 201 and 133.33
    // gives 133.
    const auto passes = ZOVSmoothFilter::passSizes(301, 200, 2);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0], (base::Size{100, 67}));
    EXPECT_EQ(passes[1], (base::Size{201, 133}));
    EXPECT_EQ(ZOVSmoothFilter::passSizes(301, 200, 5).size(), 3u);
    // A tiny radius above zero still needs one pass.
    EXPECT_EQ(ZOVSmoothFilter::passSizes(301, 200, 0.01).size(), 1u);
    // Halving the rectangle gives {5, 5, 50, 50}. A margin of 3 small-image pixels on each side
    // then moves the origin to 2 and widens the size to 50 + 6 = 56.
    EXPECT_EQ(ZOVEdgePreserveUpsampleFilter::smallRegionOfInterest({10, 10, 100, 100}, 0.5, 0.5),
              (base::Rect{2, 2, 56, 56}));
}

TEST(DetailFilters, BlurKeepsTheExtentAndSmoothsAFlatImageToItself) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    const imaging::Image input = photo();
    ZOVBlurFilter blur;
    blur.setValue("inputImage", input);
    blur.setValue("inputNormalizedBlurRadius", 0.02f);
    const imaging::Image blurred = blur.outputImage();
    EXPECT_EQ(blurred.extent(), input.extent());
    const auto pixels = enginetest::renderFloats(blurred);
    ASSERT_FALSE(pixels.empty());
    EXPECT_NEAR(pixels.front()[3], 1.0f, 1e-3f);  // the clamp keeps the edges opaque

    imaging::Bitmap flat = imaging::Bitmap::allocate(40, 30, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) flat.setPixel(x, y, {0.2f, 0.5f, 0.7f, 1});
    ZOVSmoothFilter smooth;
    smooth.setValue("inputImage", imaging::Image::fromBitmap(flat));
    for (const auto& p : enginetest::renderFloats(smooth.outputImage())) {
        // The tolerance also covers 8-bit storage: 0.7 * 255 = 178.5 has no exact byte, which
        // alone costs about 0.002.
        ASSERT_NEAR(p[0], 0.2f, 0.01f);
        ASSERT_NEAR(p[2], 0.7f, 0.01f);
    }
}

// The upsampling reads every tap inside the small image's clamped region, up to the picture's edges:
// a flat opaque picture stays flat and opaque in its first and last rows and columns (taps read
// outside the region used to bring in transparent black there).
TEST(DetailFilters, SmoothingKeepsAFlatPictureOpaqueUpToItsEdges) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    imaging::Bitmap flat = imaging::Bitmap::allocate(200, 150, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) flat.setPixel(x, y, {0.1f, 0.1f, 0.1f, 1});
    ZOVSmoothFilter smooth;
    smooth.setValue("inputImage", imaging::Image::fromBitmap(flat));
    smooth.setValue("inputRadius", 5.0);
    const auto pixels = enginetest::renderFloats(smooth.outputImage());
    ASSERT_EQ(pixels.size(), 200u * 150u);
    // The reference is the rendered centre pixel (row 75, column 100), not 0.1. Since 0.1 * 255 =
    // 25.5 falls between two bytes, the stored level is off by about 0.002, ten times the 2e-4
    // allowed below.
    const float inside = pixels[75 * 200 + 100][0];
    for (int y = 0; y < 150; ++y)
        for (int x : {0, 1, 2, 197, 198, 199}) {
            const auto& p = pixels[std::size_t(y * 200 + x)];
            ASSERT_NEAR(p[3], 1.0f, 2e-4f) << x << ", " << y;
            ASSERT_NEAR(p[0], inside, 2e-4f) << x << ", " << y;
        }
    for (int y : {0, 1, 2, 147, 148, 149})
        for (int x = 0; x < 200; ++x)
            ASSERT_NEAR(pixels[std::size_t(y * 200 + x)][3], 1.0f, 2e-4f) << x << ", " << y;
}

TEST(DetailFilters, UpsamplingFollowsTheGuidesEdge) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    // A step between columns 19 and 20; the small image is a quarter-size, blurred copy.
    imaging::Bitmap step = imaging::Bitmap::allocate(40, 20, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            step.setPixel(x, y,
                          x < 20 ? std::array<float, 4>{0.1f, 0.1f, 0.1f, 1}
                                 : std::array<float, 4>{0.9f, 0.9f, 0.9f, 1});
    const imaging::Image full = imaging::Image::fromBitmap(step);
    // Clamping repeats the border pixels outwards, so scaling down does not mix transparency into
    // the small image's edges. The clamped image has no bounds of its own, hence the crop to 40 /
    // 4 by 20 / 4.
    const imaging::Image small =
        full.clampedToExtent().transformed(base::AffineTransform::scale(0.25, 0.25)).cropped({0, 0, 10, 5});
    ZOVEdgePreserveUpsampleFilter upsample;
    upsample.setValue("inputImage", full);
    // Both images are required; with only the full-size one the result is empty.
    EXPECT_FALSE(upsample.outputImage());
    upsample.setValue("inputSmallImage", small);
    const auto pixels = enginetest::renderFloats(upsample.outputImage());
    ASSERT_EQ(pixels.size(), 800u);
    // Columns 18 and 21 of row 10 each lie one pixel away from the columns that touch the step.
    // The limits leave 0.15 of bleeding from the true levels 0.1 and 0.9.
    const auto& left = pixels[10 * 40 + 18];
    const auto& right = pixels[10 * 40 + 21];
    EXPECT_LT(left[0], 0.25f);
    EXPECT_GT(right[0], 0.75f);
}

TEST(DetailFilters, DehazeRunsEvenAtAmountZeroAndTakesHazeOutAboveIt) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    imaging::Bitmap hazy = imaging::Bitmap::allocate(24, 16, imaging::PixelFormat::RGBA8);
    // Red depends on the column alone, so the first rendered pixel is 0.5 whichever row comes
    // first. No channel is below 0.5, which gives the filter a veil to remove.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) hazy.setPixel(x, y, {0.5f + x / 100.0f, 0.55f, 0.6f, 1});
    const imaging::Image input = imaging::Image::fromBitmap(hazy);
    ZOVDehazeFilter dehaze;
    dehaze.setValue("inputImage", input);
    dehaze.setValue("inputRadius", 2.0f);
    const imaging::Image unchanged = dehaze.outputImage();
    ASSERT_TRUE(unchanged);
    // Unlike the filters in the first test, this one has no identity short-cut: it builds a new
    // image whose pixels stay close to the input.
    EXPECT_FALSE(unchanged.isSameImage(input));
    EXPECT_NEAR(enginetest::renderFloats(unchanged)[0][0], 0.5f, 0.01f);
    dehaze.setValue("inputAmount", 0.8f);
    const auto clearer = enginetest::renderFloats(dehaze.outputImage());
    EXPECT_LT(clearer[0][0], 0.3f);
}
