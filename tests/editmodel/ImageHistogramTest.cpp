// The histogram of known pixels: counting, un-premultiplying, skipped transparency, and the image roads
// (a rendered image-filter image and a still image) giving the same counts as the pixels themselves.
#include <gtest/gtest.h>

#include <QImage>

#include "editmodel/core/ZOVImageHistogram.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Parameter.h"

namespace {

// Checks ZOVImageHistogram against pixels whose bins can be worked out by hand. Single pixels fix
// how colours are un-premultiplied, truncated, clamped or skipped. A picture of 4 x 3 pixels from
// knownPixels is then counted from raw bytes, from an imaging image and from a still, with
// expectKnownCounts as the shared expectation. The last tests cover extents, images that give no
// histogram, and percentiles.
struct PixelCase {
    const char* name;
    // Premultiplied bytes, as the histogram receives them.
    std::array<std::uint8_t, 4> rgba;
    int red, green, blue, luma;  // -1: the pixel is not counted
};

TEST(ImageHistogramTest, CountsOnePixelIntoTheBinsOfItsStraightValues) {
    // Straight values are truncated: 64 * 255 / 128 = 127.5 falls into bin 127, and 32 gives
    // 63.75, bin 63. In the last case 200 * 255 / 100 = 510: red clamps to bin 255, but luma is
    // worked out from 510 and lands in bin 152.
    const PixelCase cases[] = {
        {"opaque", {255, 128, 0, 255}, 255, 128, 0, (299 * 255 + 587 * 128 + 500) / 1000},
        {"half transparent, premultiplied",
         {64, 32, 0, 128},
         127,
         63,
         0,
         (299 * 127 + 587 * 63 + 500) / 1000},
        {"transparent", {10, 20, 30, 0}, -1, -1, -1, -1},
        {"premultiplied beyond alpha clamps", {200, 0, 0, 100}, 255, 0, 0, (299 * 510 + 500) / 1000},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ZOVImageHistogram histogram(c.rgba.data(), 1, 1);
        if (c.red < 0) {
            EXPECT_EQ(histogram.pixelCount(), 0u);
            EXPECT_EQ(histogram.maxCount(), 0u);
            continue;
        }
        EXPECT_EQ(histogram.pixelCount(), 1u);
        EXPECT_EQ(histogram.redHistogram()[std::size_t(c.red)], 1u);
        EXPECT_EQ(histogram.greenHistogram()[std::size_t(c.green)], 1u);
        EXPECT_EQ(histogram.blueHistogram()[std::size_t(c.blue)], 1u);
        EXPECT_EQ(histogram.lumaHistogram()[std::size_t(c.luma)], 1u);
        EXPECT_EQ(histogram.colorSpaceModel(), 1);
    }
}

// Four columns of known colours over three rows, one transparent pixel.
std::vector<std::uint8_t> knownPixels() {
    const std::uint8_t colours[4][4] = {
        {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    std::vector<std::uint8_t> pixels;
    // The last pixel, a blue one, becomes fully transparent, leaving 11 counted pixels of which 2
    // are blue.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            for (int c = 0; c < 4; ++c) pixels.push_back(row == 2 && column == 3 ? 0 : colours[column][c]);
    return pixels;
}

void expectKnownCounts(const ZOVImageHistogram& histogram) {
    EXPECT_EQ(histogram.pixelCount(), 11u);
    EXPECT_EQ(histogram.redHistogram()[0], 5u);  // black x3, blue x2
    // White x3 and red x3.
    EXPECT_EQ(histogram.redHistogram()[255], 6u);
    EXPECT_EQ(histogram.blueHistogram()[255], 5u);
    EXPECT_EQ(histogram.lumaHistogram()[0], 3u);
    EXPECT_EQ(histogram.lumaHistogram()[255], 3u);
    EXPECT_EQ(histogram.lumaHistogram()[76], 3u);  // red: (299 * 255 + 500) / 1000
    EXPECT_EQ(histogram.lumaHistogram()[29], 2u);  // blue
    EXPECT_EQ(histogram.maxRedCount(), 6u);
    EXPECT_EQ(histogram.maxGreenCount(), 8u);  // black, red and blue
    // The largest bin over the channels, here green's bin 0.
    EXPECT_EQ(histogram.maxCount(), 8u);
}

TEST(ImageHistogramTest, KnownImageCountsTheSameThroughEveryRoad) {
    const auto pixels = knownPixels();
    expectKnownCounts(ZOVImageHistogram(pixels.data(), 4, 3));

    imaging::Bitmap bitmap = imaging::Bitmap::allocate(4, 3, imaging::PixelFormat::RGBA8);
    // Copied row by row because each row's address comes from the bitmap; 16 bytes are 4 pixels of
    // 4 bytes.
    for (int y = 0; y < 3; ++y) std::memcpy(bitmap.row(y), pixels.data() + y * 16, 16);
    const auto fromImage =
        ZOVImageHistogram::imageHistogramFromCIImage(imaging::Image::fromBitmap(bitmap), nullptr);
    ASSERT_TRUE(fromImage);
    expectKnownCounts(*fromImage);

    QImage still(4, 3, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 3; ++y) std::memcpy(still.scanLine(y), pixels.data() + y * 16, 16);
    const auto fromStill = ZOVImageHistogram::imageHistogramFromUIImage(ui::Image(still));
    ASSERT_TRUE(fromStill);
    expectKnownCounts(*fromStill);
}

TEST(ImageHistogramTest, FractionalExtentIsCountedOverWholePixelsAndInfiniteGivesNone) {
    const imaging::Image grey = imaging::Image::constantColor(imaging::Color{0.5, 0.5, 0.5, 1});
    // 100.7 x 50.2 counts as 100 x 50 = 5000 pixels; rounding outwards would give 101 x 51 = 5151.
    const auto histogram =
        ZOVImageHistogram::imageHistogramFromCIImage(grey.cropped(base::Rect(0, 0, 100.7, 50.2)), nullptr);
    ASSERT_TRUE(histogram);
    EXPECT_EQ(histogram->pixelCount(), 5000u);
    // Without the crop the constant colour has no bounds, so there is nothing finite to count.
    EXPECT_FALSE(ZOVImageHistogram::imageHistogramFromCIImage(grey, nullptr));
    EXPECT_FALSE(ZOVImageHistogram::imageHistogramFromUIImage(ui::Image()));
}

TEST(ImageHistogramTest, PercentileWalksTheBins) {
    // Half of the 100 pixels lie in bin 10, so 25 percent is reached there, while 75 percent needs
    // bin 200.
    ZOVImageHistogram::Bins bins{};
    bins[10] = 50;
    bins[200] = 50;
    EXPECT_EQ(ZOVImageHistogram::percentile(25, bins, 100), 10);
    EXPECT_EQ(ZOVImageHistogram::percentile(75, bins, 100), 200);
}

}  // namespace
