// Exposure fusion: input checks, weights that sum to one, the GPU against a plain C++ reference of
// the same maths, masks kept for full-size exposures, and a three-bracket snapshot.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestImages.h"
#include "engine/core/LCELocalToneMaps.h"
#include "engine/core/ZOVFusionFilter.h"

namespace {

// The test photo with its sRGB values scaled by `gain` (clipped at 1).
imaging::Bitmap bracket(float gain, int width = 48, int height = 32) {
    // Gains above 1 push light tones into clipping as an overexposed shot would: the skin's green
    // of 0.62 at gain 1.8 would be 1.116 and is held at 1.
    imaging::Bitmap bitmap = enginetest::testPhoto(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto p = bitmap.pixel(x, y);
            bitmap.setPixel(
                x, y,
                {std::min(p[0] * gain, 1.0f), std::min(p[1] * gain, 1.0f), std::min(p[2] * gain, 1.0f), 1});
        }
    return bitmap;
}

imaging::Bitmap solid(std::array<float, 4> colour, int width = 16, int height = 12) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.setPixel(x, y, colour);
    return bitmap;
}

// A bell curve around mid-grey, the reference for how strongly an exposure counts at a pixel. Tone
// 182 is 0.214 from the middle and gets about 0.565; tone 54 is 0.288 away and gets about 0.354.
// The added 1e-4 is a floor that keeps every weight, and so the sum divided by later, above zero.
double weight(std::uint8_t tone) {
    const double d = tone / 255.0 - 0.5;
    return std::exp(-d * d / 0.08) + 1e-4;
}

}  // namespace

// Nothing is rendered here, so there is no check for a context. The defaults of brightness 1 and
// contrast 0 matter to the weight test, which relies on them leaving the fused values unchanged.
TEST(FusionFilter, NeedsExactlyThreeImages) {
    ZOVFusionFilter filter;
    EXPECT_EQ(filter.doubleForKey("inputBrightness"), 1.0);
    EXPECT_EQ(filter.doubleForKey("inputContrast"), 0.0);
    const imaging::Image image = imaging::Image::fromBitmap(solid({0.5f, 0.5f, 0.5f, 1}));
    for (std::size_t count : {0u, 2u, 4u}) {
        filter.setInputImages(std::vector<imaging::Image>(count, image));
        EXPECT_FALSE(filter.outputImage())
            << count;  // logs "ZOVFusionFilter: Three input images are required."
    }
    // The flag stops the filter from making masks, and the refused inputs above left none to fall
    // back on, so even three images fail.
    filter.setStopMaskPreprocessingFlag(true);
    filter.setInputImages(std::vector<imaging::Image>(3, image));
    EXPECT_FALSE(filter.outputImage());  // no masks: "ZOVFusionFilter: Failed to create local tonemap masks."
}

TEST(FusionFilter, WeightsSumToOnePerPixel) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    // Pure red, green and blue exposures: each output channel is one exposure's weight.
    ZOVFusionFilter filter;
    // Each exposure is 1 in one channel and 0 in the others, so the fused channel is w / (w0 + w1
    // + w2) and the three add up to 1. This holds only in linear light, which is why the render
    // below asks for LinearSRGB.
    filter.setInputImages({imaging::Image::fromBitmap(solid({1, 0, 0, 1})),
                           imaging::Image::fromBitmap(solid({0, 1, 0, 1})),
                           imaging::Image::fromBitmap(solid({0, 0, 1, 1}))});
    const auto pixels = enginetest::renderFloats(filter.outputImage(), imaging::ColorSpace::LinearSRGB);
    ASSERT_EQ(pixels.size(), 16u * 12u);
    for (const auto& p : pixels) {
        ASSERT_NEAR(p[0] + p[1] + p[2], 1.0f, 2e-3f);
        ASSERT_GT(p[1], p[2]);  // green (luma 182) is nearer the middle than blue (54)
    }
}

TEST(FusionFilter, GpuMatchesThePlainReference) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    const imaging::Bitmap brackets[3] = {bracket(0.45f), bracket(1.0f), bracket(1.8f)};
    ZOVFusionFilter filter;
    // Placed away from the origin: the filter moves them back.
    std::vector<imaging::Image> images;
    for (const auto& b : brackets)
        images.push_back(
            imaging::Image::fromBitmap(b).transformed(base::AffineTransform::translation(7, -3)));
    filter.setInputImages(images);
    // Both settings are away from neutral, so the comparison covers these two steps as well as the
    // weighting.
    filter.setValue("inputBrightness", 1.1);
    filter.setValue("inputContrast", 0.3);
    const imaging::Image output = filter.outputImage();
    ASSERT_TRUE(output);
    EXPECT_EQ(output.extent(), (base::Rect{0, 0, 48, 32}));
    const auto pixels = enginetest::renderFloats(output, imaging::ColorSpace::LinearSRGB);
    ASSERT_EQ(pixels.size(), 48u * 32u);

    // The reference takes its tones from the same local tone maps, one byte per pixel in row
    // order, so it checks the fusion maths and not the making of the maps.
    std::vector<std::shared_ptr<LCELocalToneMaps>> maps;
    for (const auto& b : brackets) maps.push_back(LCELocalToneMaps::localToneMapsFromBitmap(b, nullptr));
    // Decodes sRGB to linear light; 0.5 becomes about 0.214.
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            double sum = 0, fused[3] = {0, 0, 0};
            for (int i = 0; i < 3; ++i) {
                // The weight comes from the local tone at this pixel, not from the pixel's own
                // colour, and applies to all three channels alike.
                const double w = weight(maps[std::size_t(i)]->localToneMapData()[std::size_t(y * 48 + x)]);
                const auto p = brackets[i].pixel(x, y);
                for (int c = 0; c < 3; ++c) fused[c] += w * linear(p[c]);
                sum += w;
            }
            for (int c = 0; c < 3; ++c) {
                // Normalised first, then scaled by the brightness of 1.1.
                double v = fused[c] / sum * 1.1;
                // The contrast of 0.3 moves the value that far towards a sine S-curve. 0.5 stays
                // put, while 0.25 has a curve value of 0.146 and drops to about 0.219.
                v = v + 0.3 * ((std::sin((v - 0.5) * M_PI) + 1) / 2 - v);
                // The tolerance grows with the value, from 0.004 at black to 0.008 at 1.
                ASSERT_NEAR(pixels[std::size_t(y * 48 + x)][c], v, 4e-3 + 4e-3 * std::abs(v))
                    << x << "," << y;
            }
        }
    // A failed assertion above leaves the test first, so snapshots are written only for output
    // that matched the reference.
    enginetest::writeSnapshot("fusion-bracket-dark", imaging::Image::fromBitmap(brackets[0]));
    enginetest::writeSnapshot("fusion-bracket-bright", imaging::Image::fromBitmap(brackets[2]));
    enginetest::writeSnapshot("fusion-three-brackets", output);
}

TEST(FusionFilter, FullSizeExposuresReuseThePreviewMasks) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    ZOVFusionFilter filter;
    filter.setInputImages({imaging::Image::fromBitmap(bracket(0.5f)),
                           imaging::Image::fromBitmap(bracket(1.0f)),
                           imaging::Image::fromBitmap(bracket(1.6f))});
    ASSERT_TRUE(filter.outputImage());
    // A copy taken before the inputs change, so the later check compares against the masks of the
    // small exposures.
    const auto masks = filter.maskImages();
    ASSERT_EQ(masks.size(), 3u);
    // Twice the width and height of the first set, with the same 3:2 shape.
    filter.setInputImages({imaging::Image::fromBitmap(bracket(0.5f, 96, 64)),
                           imaging::Image::fromBitmap(bracket(1.0f, 96, 64)),
                           imaging::Image::fromBitmap(bracket(1.6f, 96, 64))});
    const imaging::Image full = filter.outputImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full.extent(), (base::Rect{0, 0, 96, 64}));
    // The same image, not merely an equal one: the masks were kept rather than made again.
    EXPECT_TRUE(filter.maskImages()[0].isSameImage(masks[0]));
    EXPECT_EQ(enginetest::renderFloats(full).size(), 96u * 64u);
}

TEST(FusionFilter, MasksMadeSmallerFuseTheSameWithinABound) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    std::vector<imaging::Image> images;
    for (float gain : {0.45f, 1.0f, 1.8f}) images.push_back(imaging::Image::fromBitmap(bracket(gain, 256, 192)));
    ZOVFusionFilter whole, reduced;
    whole.setInputImages(images);
    reduced.setInputImages(images);
    // The limit applies to the longer side and the shape is kept: 256 x 192 becomes 64 x 48.
    reduced.setMaskMaximumSide(64);  // a quarter of the exposures' size
    const auto exact = enginetest::renderFloats(whole.outputImage());
    const auto approximate = enginetest::renderFloats(reduced.outputImage());
    // The masks are read only now because building the output is what makes them.
    ASSERT_EQ(reduced.maskImages().size(), 3u);
    EXPECT_EQ(reduced.maskImages()[0].extent(), (base::Rect{0, 0, 64, 48}));
    EXPECT_EQ(whole.maskImages()[0].extent(), (base::Rect{0, 0, 256, 192}));
    ASSERT_EQ(exact.size(), approximate.size());
    // The bound: small on average, and larger only on a few pixels at the sharpest edges.
    double sum = 0, largest = 0;
    std::size_t far = 0;
    for (std::size_t i = 0; i < exact.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double difference = std::abs(double(exact[i][std::size_t(c)]) - approximate[i][std::size_t(c)]);
            sum += difference;
            largest = std::max(largest, difference);
            // Counts single channel values, not pixels, hence the division by three times the
            // pixel count below.
            if (difference > 0.04) ++far;
        }
    // Had both renders come back empty, this would be 0 / 0, and a comparison with NaN fails the
    // test too.
    EXPECT_LT(sum / double(exact.size() * 3), 0.005);
    EXPECT_LT(double(far) / double(exact.size() * 3), 0.01);
    EXPECT_LT(largest, 0.15);
}
