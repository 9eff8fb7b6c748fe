// CPU bitmap filters and compositing: the constant-time tent blur against the direct weighted sum,
// the per-pixel filters' stated values, odd sizes and empty images, and overlays through masks.
#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <vector>

#include "engine/core/UIImageCompositing.h"
#include "engine/core/UIImageFilters.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer must hold width * height * 4 bytes that are already premultiplied, because nothing
// here checks or converts them. Rows go through scanLine one at a time, so the copy does not
// depend on the stride QImage picks.
ui::Image imageOf(const Bytes& rgba, int width, int height) {
    QImage pixels(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        std::copy_n(rgba.data() + std::size_t(y) * width * 4, width * 4, pixels.scanLine(y));
    return ui::Image(std::move(pixels));
}

// Converting to one fixed format first makes byte comparisons independent of the format a filter
// returns. Only the width * 4 pixel bytes of each row are taken, and an image with no rows gives
// an empty vector.
Bytes bytesOf(const ui::Image& image) {
    const QImage pixels = image.qimage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Bytes bytes;
    for (int y = 0; y < pixels.height(); ++y)
        bytes.insert(bytes.end(), pixels.constScanLine(y), pixels.constScanLine(y) + pixels.width() * 4);
    return bytes;
}

// The colour goes in as premultiplied bytes, so with an alpha below 255 the caller would have to
// scale the channels itself.
ui::Image uniform(int width, int height, std::array<std::uint8_t, 4> rgba) {
    Bytes bytes;
    for (int i = 0; i < width * height; ++i) bytes.insert(bytes.end(), rgba.begin(), rgba.end());
    return imageOf(bytes, width, height);
}

// Premultiplied random pixels: colour bytes never above alpha.
Bytes randomPixels(int width, int height, unsigned seed) {
    // The standard fixes the output of mt19937, and plain remainders are used instead of a library
    // distribution, so a seed gives the same pixels on every platform.
    std::mt19937 random(seed);
    Bytes bytes(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const int alpha = int(random() % 256);
        // The + 1 lets a colour reach alpha itself and avoids a remainder by zero: alpha 0 gives
        // random() % 1, so all three colours are 0.
        for (int c = 0; c < 3; ++c) bytes[i + c] = std::uint8_t(random() % (alpha + 1));
        bytes[i + 3] = std::uint8_t(alpha);
    }
    return bytes;
}

// The tent filter as a direct weighted sum over the taps inside the line.
void directLine(const Bytes& in, Bytes& out, std::size_t start, std::size_t step, int length, int d) {
    // Sum of all 2d - 1 tent weights, reached only when every tap lies inside the line: for d = 3,
    // 1 + 2 + 3 + 2 + 1 = 9.
    const long long full = (long long)d * d;
    for (int j = 0; j < length; ++j)
        for (int c = 0; c < 4; ++c) {
            long long sum = 0, weight = 0;
            for (int k = -(d - 1); k < d; ++k) {
                // Taps beyond the ends add neither value nor weight, so edge pixels are averaged
                // over the taps that exist instead of being darkened by zeros.
                if (j + k < 0 || j + k >= length) continue;
                const long long w = d - std::abs(k);
                sum += w * in[start + std::size_t(j + k) * step + c];
                weight += w;
            }
            // Half the full weight rounds interior pixels to nearest. Near the ends the real
            // weight may be smaller, and the cap keeps the rounding below one whole step. With d =
            // 9 on a one-pixel line, full / 2 is 40 but weight is 9: uncapped, a value p would
            // become (9p + 40) / 9 = p + 4, and 255 would wrap; with 8 it stays p.
            const long long rounding = std::min(full / 2, weight - 1);
            out[start + std::size_t(j) * step + c] = std::uint8_t((sum + rounding) / weight);
        }
}

// Columns are blurred first, then rows, with rounding to bytes in between, so the order is part of
// the exact result. Each pass writes to a separate buffer because later taps still need the
// unblurred values.
Bytes directBlur(const Bytes& in, int width, int height, int d) {
    Bytes columns(in.size()), rows(in.size());
    for (int x = 0; x < width; ++x)
        directLine(in, columns, std::size_t(x) * 4, std::size_t(width) * 4, height, d);
    for (int y = 0; y < height; ++y) directLine(columns, rows, std::size_t(y) * width * 4, 4, width, d);
    return rows;
}

}  // namespace

TEST(CPUBlur, RunningSumsMatchTheDirectTentOnOddSizes) {
    struct Case {
        int width, height, d;
    };
    // The sizes cover single pixels, lines of 1000 where an error in a running sum could build up,
    // and tents wider than the line, such as d = 40 on 17 x 11.
    for (const Case& c : {Case{1, 1, 1}, Case{1, 1, 9}, Case{3, 1000, 2}, Case{1000, 3, 7}, Case{17, 11, 3},
                          Case{17, 11, 40}, Case{64, 5, 6}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " d=" << c.d);
        const Bytes in = randomPixels(c.width, c.height, unsigned(c.width * 31 + c.d));
        Bytes out(in.size());
        ASSERT_TRUE(UIImageFilters::blurPixels(in, c.width, c.height, c.d, out));
        // Equality is exact, so blurPixels has to share the reference's pass order, edge weights
        // and rounding, not just its shape.
        EXPECT_EQ(out, directBlur(in, c.width, c.height, c.d));
    }
}

TEST(CPUBlur, StatedValuesAndEdges) {
    // d = 2 on a bright one-pixel line: 1 : 2 : 1 across it.
    Bytes line(5 * 5 * 4, 0);
    // Sets only the red byte of row 2. The row pass leaves this line as it is, since it is
    // constant along x, so just the column weights show: 50, 100 and 50 in rows 1 to 3.
    for (int x = 0; x < 5; ++x) line[(2 * 5 + x) * 4] = 200;
    Bytes out(line.size());
    ASSERT_TRUE(UIImageFilters::blurPixels(line, 5, 5, 2, out));
    EXPECT_EQ(out[(1 * 5 + 2) * 4], (200 + 2) / 4);
    EXPECT_EQ(out[(2 * 5 + 2) * 4], (400 + 2) / 4);
    EXPECT_EQ(out[(3 * 5 + 2) * 4], (200 + 2) / 4);
    // First pixel of a line with d = 2: (2 p0 + p1 + 2) / 3.
    const Bytes row = {90, 0, 0, 255, 30, 0, 0, 255, 0, 0, 0, 255};
    Bytes rowOut(row.size());
    ASSERT_TRUE(UIImageFilters::blurPixels(row, 3, 1, 2, rowOut));
    // The tap left of the line is missing, so the weights are 2 + 1 = 3 and the rounding is min(2,
    // 2) = 2: 212 / 3 gives 70. The column pass over a height of 1 changes nothing.
    EXPECT_EQ(rowOut[0], (2 * 90 + 30 + 2) / 3);
    // d = 1 is a single tap; tiny radii give it.
    EXPECT_EQ(UIImageFilters::blurHalfWidth(100, 100, 0.001f), 1);
    // A negative radius must also end at 1, because a half width of 0 would leave the tent without
    // taps.
    EXPECT_EQ(UIImageFilters::blurHalfWidth(100, 100, -5.f), 1);
    const Bytes random = randomPixels(9, 4, 3);
    Bytes same(random.size());
    ASSERT_TRUE(UIImageFilters::blurPixels(random, 9, 4, 1, same));
    EXPECT_EQ(same, random);
    // Buffers that do not hold the image are refused.
    EXPECT_FALSE(UIImageFilters::blurPixels(Bytes(10), 3, 1, 2, rowOut));
    EXPECT_FALSE(UIImageFilters::blurPixels(row, 0, 1, 2, rowOut));
}

TEST(CPUBlur, UniformImagesStayUniformEvenOnLinesShorterThanTheTent) {
    // Spelling out std::pair in the first element fixes the list's type, which the bare braces
    // after it need.
    for (auto [width, height] : {std::pair{1, 1}, {3, 1000}, {1000, 3}, {40, 30}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        // The channels differ on purpose: 255 would wrap if rounding overshot, and 77 would reveal
        // a drift in either direction.
        const ui::Image grey = uniform(width, height, {255, 77, 0, 255});
        const ui::Image blurred = UIImageFilters::imageFilteredWithGaussianBlurWithRadius(grey, 0.3f);
        EXPECT_EQ(bytesOf(blurred), bytesOf(grey));
    }
}

TEST(CPUFilters, StatedValues) {
    const ui::Image greyAndWhite = imageOf({128, 128, 128, 255, 255, 255, 255, 255}, 2, 1);
    const Bytes colourised = bytesOf(UIImageFilters::imageColorizedWithHue(greyAndWhite, 0, 0, 1));
    // White is expected as 254, not 255. The bytes are compared exactly, and the grayscale filter
    // below has to give the same ones.
    EXPECT_EQ(colourised, (Bytes{128, 128, 128, 255, 254, 254, 254, 255}));
    EXPECT_EQ(bytesOf(UIImageFilters::imageFilteredWithGrayscale(greyAndWhite)), colourised);

    const Bytes random = randomPixels(7, 3, 11);
    const ui::Image image = imageOf(random, 7, 3);
    // The random pixels are translucent, so inversion has to stay within alpha to be reversible.
    // Alpha minus colour does this: with alpha 100, 30 becomes 70 and then 30 again.
    EXPECT_EQ(
        bytesOf(UIImageFilters::imageWithInvertedColors(UIImageFilters::imageWithInvertedColors(image))),
        random);
    EXPECT_EQ(bytesOf(UIImageFilters::imageDarkenedByAmount(image, 0)), random);
    EXPECT_EQ(bytesOf(UIImageFilters::imageBrightenedByAmount(image, 0)), random);
    // Brighten 1: 100 + (100 - 39) = 161; darken 1: 255 (100/255)^2 = 39.2.
    const ui::Image hundred = uniform(1, 1, {100, 100, 100, 255});
    EXPECT_EQ(bytesOf(UIImageFilters::imageBrightenedByAmount(hundred, 1))[0], 161);
    EXPECT_EQ(bytesOf(UIImageFilters::imageDarkenedByAmount(hundred, 1))[0], 39);
    // Invert leaves alpha alone; magic light of black stays black.
    EXPECT_EQ(bytesOf(UIImageFilters::imageWithInvertedColors(hundred)), (Bytes{155, 155, 155, 255}));
    EXPECT_EQ(bytesOf(UIImageFilters::imageFilteredWithMagicLightWithRadius(uniform(2, 2, {0, 0, 0, 255}),
                                                                            0.1f, 1))[0],
              0);
    // Orton and soft focus of a uniform mid grey: the blur is the grey itself, so ov(128, 128) = 128.
    const ui::Image mid = uniform(5, 5, {128, 128, 128, 255});
    EXPECT_EQ(bytesOf(UIImageFilters::imageFilteredWithOrtonStrength(mid, 1, 0.1f))[0], 128);
}

TEST(CPUFilters, EveryFilterKeepsOddSizesAndRefusesEmptyImages) {
    using Filter = std::function<ui::Image(const ui::Image&)>;
    // Wraps each filter with fixed arguments so that one loop can run them all. Some amounts are
    // negative, such as -4 for brighten; the loop checks sizes and null results, not colours.
    const std::vector<std::pair<const char*, Filter>> filters = {
        {"blur", [](auto& i) { return UIImageFilters::imageFilteredWithGaussianBlurWithRadius(i, 0.05f); }},
        {"grey", [](auto& i) { return UIImageFilters::imageFilteredWithGrayscale(i); }},
        {"sepia", [](auto& i) { return UIImageFilters::imageFilteredWithSepia(i); }},
        {"colourise", [](auto& i) { return UIImageFilters::imageColorizedWithHue(i, 0.9f, 0.7f, 3.f); }},
        {"brighten", [](auto& i) { return UIImageFilters::imageBrightenedByAmount(i, -4); }},
        {"darken", [](auto& i) { return UIImageFilters::imageDarkenedByAmount(i, -3); }},
        {"soft focus",
         [](auto& i) { return UIImageFilters::imageFilteredWithSoftFocusWithRadius(i, 0.1f, 1, 1, 0); }},
        {"orton", [](auto& i) { return UIImageFilters::imageFilteredWithOrtonStrength(i, 0.8f, 0.02f); }},
        {"magic light",
         [](auto& i) { return UIImageFilters::imageFilteredWithMagicLightWithRadius(i, 0.1f, 2); }},
        {"invert", [](auto& i) { return UIImageFilters::imageWithInvertedColors(i); }},
    };
    for (const auto& [name, filter] : filters) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(filter(ui::Image()).isNull());
        // Qt makes a null QImage when a dimension is zero, so this reaches the empty case through
        // a wrapped QImage instead of a default ui::Image.
        EXPECT_TRUE(filter(ui::Image(QImage(0, 5, QImage::Format_RGBA8888))).isNull());
        for (auto [width, height] : {std::pair{1, 1}, {3, 1000}, {1000, 3}}) {
            const ui::Image result = filter(imageOf(randomPixels(width, height, 5), width, height));
            EXPECT_EQ(result.pixelWidth(), width);
            EXPECT_EQ(result.pixelHeight(), height);
        }
    }
    // The source's orientation is kept.
    const ui::Image left = uniform(2, 3, {1, 2, 3, 255}).withOrientation(ui::ImageOrientation::Left);
    EXPECT_EQ(UIImageFilters::imageWithInvertedColors(left).imageOrientation(), ui::ImageOrientation::Left);
}

TEST(CPUCompositing, OverlaysMasksAndTiles) {
    const ui::Image red = uniform(4, 4, {255, 0, 0, 255});
    const ui::Image blue = uniform(2, 2, {0, 0, 255, 255});
    // Opacity 1, normal mode: the overlay stretched over the whole receiver.
    EXPECT_EQ(bytesOf(UIImageCompositing::imageOverlayedWithImage(red, blue)),
              bytesOf(uniform(4, 4, {0, 0, 255, 255})));
    // A mask black on its left half keeps the receiver there.
    Bytes maskBytes;
    // Both halves of the mask are opaque, so its colour, not its alpha, has to decide where the
    // overlay shows.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (std::uint8_t v : {x < 2 ? 0 : 255, x < 2 ? 0 : 255, x < 2 ? 0 : 255, 255})
                maskBytes.push_back(v);
    const Bytes masked =
        bytesOf(UIImageCompositing::imageOverlayedWithImage(red, blue, imageOf(maskBytes, 4, 4)));
    // Bytes 0 and 2 are red and blue of the leftmost pixel, and offset 3 * 4 is the rightmost
    // pixel of the same row. Both lie away from the mask's edge between x = 1 and x = 2.
    EXPECT_EQ(masked[0], 255);
    EXPECT_EQ(masked[2], 0);
    EXPECT_EQ(masked[3 * 4 + 0], 0);
    EXPECT_EQ(masked[3 * 4 + 2], 255);
    // Half opacity mixes evenly.
    const Bytes half = bytesOf(UIImageCompositing::imageOverlayedWithImage(red, blue, {}, 0.5));
    // Half of 255 is 127.5, so the tolerance admits either rounding and small blending errors.
    EXPECT_NEAR(half[0], 128, 2);
    EXPECT_NEAR(half[2], 128, 2);
    // Tiles of 3 x 3 reach the far edges of a 4 x 4 canvas; an empty texture draws nothing.
    const ui::Image tile = uniform(3, 3, {0, 255, 0, 255});
    // Since 4 is not a multiple of 3, the second tile in each direction is cut to one pixel.
    // Drawing whole tiles only would leave column 3 and row 3 red.
    const Bytes tiled = bytesOf(UIImageCompositing::imageOverlayedWithTexture(red, tile));
    EXPECT_EQ(tiled, bytesOf(uniform(4, 4, {0, 255, 0, 255})));
    EXPECT_EQ(bytesOf(UIImageCompositing::imageOverlayedWithTexture(red, ui::Image())), bytesOf(red));
    // A null receiver gives a null result even when the overlay is valid, unlike the empty texture
    // above, which leaves its receiver unchanged.
    EXPECT_TRUE(UIImageCompositing::imageOverlayedWithImage(ui::Image(), blue).isNull());
}
