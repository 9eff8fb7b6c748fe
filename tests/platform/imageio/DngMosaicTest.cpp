// A Bayer mosaic written as DNG develops in the RAW reader (LibRaw) to the colours it recorded, for
// each of the four colour filter patterns, with and without a preview, and a neutral that balances
// a tinted grey.
#include "platform/imageio/DngWriter.h"
#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace imageio {
namespace {

// Builds synthetic sensor data, encodes it with dngEncodeMosaic, reads it back through ImageSource
// and checks pixels of the result. mosaic() makes the samples and develop() does the reading, so a
// colour failure can come from either the writer or the reader. The checks compare channels within
// a pixel rather than exact values, which leaves room for the tone and colour processing of the
// development. The last test stops at the encoder, which must refuse the input.
constexpr int kWidth = 64, kHeight = 48;

// Left half red, right half grey (tinted by `greyTint` on its blue), as the sensor records them.
std::vector<std::uint16_t> mosaic(const std::array<std::uint8_t, 4>& pattern, double greyBlue) {
    std::vector<std::uint16_t> samples(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The pattern is a 2 x 2 cell in row order, with 0 red, 1 green and 2 blue: at x = 3,
            // y = 2 the index is 0 * 2 + 1 = 1.
            int colour = pattern[std::size_t((y & 1) * 2 + (x & 1))];
            double value = x < kWidth / 2 ? (colour == 0 ? 0.6 : 0.05) : (colour == 2 ? 0.3 * greyBlue : 0.3);
            // Scales 0..1 between the black level 64 and the white level 4095, the same levels the
            // tests declare: 0.6 gives 2482 and 0.05 gives 265.
            samples[std::size_t(y) * kWidth + x] = std::uint16_t(64 + value * (4095 - 64));
        }
    return samples;
}

Bitmap develop(const base::Data& dng) {
    auto source = ImageSource::createWithData(dng);
    EXPECT_TRUE(source.ok());
    // EXPECT does not end the test, so a failure yields an empty bitmap; callers assert on the
    // size before they touch a pixel.
    if (!source.ok()) return {};
    auto image = (*source)->imageAtIndex(0);
    EXPECT_TRUE(image.ok()) << image.error().localizedDescription;
    return image.ok() ? *image : Bitmap{};
}

TEST(DngMosaicTest, EachPatternDevelopsToTheRecordedColours) {
    const std::array<std::uint8_t, 4> patterns[] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    base::Dictionary properties{
        {"{TIFF}", base::Value(base::Dictionary{{"Make", "Acme"}, {"Model", "Sensor"}})}};
    Bitmap preview(16, 12);
    for (const auto& pattern : patterns) {
        for (bool withPreview : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(pattern[0]) << int(pattern[1]) << int(pattern[2])
                                            << int(pattern[3]) << (withPreview ? " with a preview" : ""));
            auto samples = mosaic(pattern, 1.0);
            BayerMosaic raw;
            raw.width = kWidth;
            raw.height = kHeight;
            raw.samples = samples.data();
            raw.cfaPattern = pattern;
            raw.blackLevel = 64;
            raw.whiteLevel = 4095;
            auto dng = dngEncodeMosaic(raw, properties, withPreview ? &preview : nullptr);
            ASSERT_TRUE(dng.ok());
            Bitmap image = develop(*dng);
            // The preview is 16 x 12, so this size also shows that the mosaic was developed and
            // not the preview returned.
            ASSERT_EQ(image.width, kWidth);
            ASSERT_EQ(image.height, kHeight);
            // Column 16 is the middle of the red half, far from the seam at column 32, where
            // interpolation mixes both colours.
            const std::uint8_t* red = image.pixel(kWidth / 4, kHeight / 2);
            EXPECT_GT(red[0], red[1] + 60);
            EXPECT_GT(red[0], red[2] + 60);
            const std::uint8_t* grey = image.pixel(3 * kWidth / 4, kHeight / 2);
            EXPECT_NEAR(grey[0], grey[1], 10);
            EXPECT_NEAR(grey[2], grey[1], 10);
        }
    }
}

TEST(DngMosaicTest, TheNeutralOfTheShotBalancesATintedGrey) {
    auto samples = mosaic({0, 1, 1, 2}, 0.5);  // a warm light: half the blue
    BayerMosaic raw;
    raw.width = kWidth;
    raw.height = kHeight;
    raw.samples = samples.data();
    raw.blackLevel = 64;
    raw.whiteLevel = 4095;
    // Grey was recorded as 0.3, 0.3 and 0.15; divided by this neutral, blue becomes 0.15 / 0.5 =
    // 0.3, level with the others.
    raw.asShotNeutral = {1.0f, 1.0f, 0.5f};
    auto dng = dngEncodeMosaic(raw, {}, nullptr);
    ASSERT_TRUE(dng.ok());
    Bitmap image = develop(*dng);
    ASSERT_FALSE(image.empty());
    const std::uint8_t* grey = image.pixel(3 * kWidth / 4, kHeight / 2);
    EXPECT_NEAR(grey[2], grey[1], 10);
    EXPECT_NEAR(grey[0], grey[1], 10);
}

TEST(DngMosaicTest, AnEmptyOrOversizedMosaicIsRefused) {
    std::vector<std::uint16_t> one(1);
    BayerMosaic empty;
    EXPECT_FALSE(dngEncodeMosaic(empty, {}).ok());
    BayerMosaic huge;
    huge.width = 70000;
    huge.height = 2;
    // Only one sample stands behind the claimed 70000 x 2, so the refusal has to come from the
    // dimensions, before the samples are read.
    huge.samples = one.data();
    auto refused = dngEncodeMosaic(huge, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, kErrorTooLarge);
}

}  // namespace
}  // namespace imageio
