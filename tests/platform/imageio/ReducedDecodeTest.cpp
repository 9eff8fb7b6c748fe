// A PNG reduced as its rows are read gives the pixels of the whole decode scaled down, for every
// kind of PNG (grey, palette with transparency, 16 bits, interlaced) and for shapes that round oddly.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>

#include "TestImages.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"

namespace imageio {
namespace {

// The bitmap written as a PNG of the given colour type and depth (grey from the red channel, a
// palette of the distinct colours, which the drawn images keep few), interlaced or not.
base::Data writePNG(const Bitmap& bitmap, int colourType, int depth, bool interlaced) {
    // Rows and palette are gathered in full before libpng writes anything, since the palette isn't
    // known until the last pixel has been looked up. An empty result means the PNG could not be
    // made.
    base::Data output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    std::vector<std::vector<png_byte>> rows(std::size_t(bitmap.height));
    // libpng reports an error by jumping back here, so a failure in a later png_ call ends in this
    // branch, which frees both structures and returns empty data.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng hands over the encoded bytes in pieces; each is appended to output, which reaches the
    // captureless lambda through the io pointer.
    png_set_write_fn(
        png, &output,
        [](png_structp p, png_bytep bytes, png_size_t length) {
            auto* out = static_cast<base::Data*>(png_get_io_ptr(p));
            out->insert(out->end(), bytes, bytes + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(bitmap.width), png_uint_32(bitmap.height), depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    int bytesPerSample = depth / 8;
    for (int y = 0; y < bitmap.height; ++y) {
        auto& row = rows[std::size_t(y)];
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t* p = bitmap.pixel(x, y);
            std::vector<int> samples;
            if (colourType == PNG_COLOR_TYPE_GRAY) samples = {p[0]};
            if (colourType == PNG_COLOR_TYPE_RGB) samples = {p[0], p[1], p[2]};
            if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) samples = {p[0], p[1], p[2], p[3]};
            if (colourType == PNG_COLOR_TYPE_PALETTE) {
                // A linear search keeps the palette free of duplicates. Alpha is part of the
                // match, because palette and alphas run in parallel: one colour with two alphas
                // takes two entries.
                std::size_t index = 0;
                while (index < palette.size() &&
                       !(palette[index].red == p[0] && palette[index].green == p[1] &&
                         palette[index].blue == p[2] && alphas[index] == p[3]))
                    ++index;
                if (index == palette.size()) {
                    // An index is one byte and a PNG palette holds at most 256 entries, so a 257th
                    // colour gives up. The images from blockImage have at most 35.
                    if (palette.size() == 256) return {};
                    palette.push_back({p[0], p[1], p[2]});
                    alphas.push_back(p[3]);
                }
                row.push_back(png_byte(index));
                continue;
            }
            for (int sample : samples) {
                // Repeating the byte multiplies the sample by 257, which maps 0..255 exactly onto
                // 0..65535: 60 becomes 0x3C3C, or 15420. With both bytes equal, their order in the
                // file doesn't matter.
                if (bytesPerSample == 2) row.push_back(png_byte(sample));  // 16 bits: the byte twice
                row.push_back(png_byte(sample));
            }
        }
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Both tables must be set before png_write_info, which writes them out ahead of the image
        // data.
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    // Taken only now that the rows are complete, since a later push_back could move a row's
    // storage.
    for (auto& row : rows) pointers.push_back(row.data());
    // Takes whole rows even when interlaced; libpng makes the Adam7 passes itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return output;
}

// Few colours, so that a palette holds them, with transparency that varies.
Bitmap blockImage(int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            // Splits the image into 7 columns by 5 rows, numbered 0 to 34. At 333 by 157 the last
            // pixel gives 332 * 7 / 333 = 6 and 156 * 5 / 157 = 4, so block 34. The multiplication
            // must come before the integer division, or every pixel would land in block 0.
            int block = (x * 7 / width) + (y * 5 / height) * 7;
            // Red alone tells the blocks apart, from 0 to 34 * 7 = 238, so grey files, which keep
            // only red, still show the pattern.
            p[0] = std::uint8_t(block * 7);
            p[1] = std::uint8_t(255 - block * 5);
            p[2] = std::uint8_t((block % 3) * 100);
            // Every fourth block is opaque, the others run from 61 to 94.
            p[3] = std::uint8_t(block % 4 == 0 ? 255 : 60 + block);
        }
    return bitmap;
}

// Each file is decoded twice, once whole and then scaled, once with the size limit given to the
// decoder, and the two results are compared. The thin strip is the extreme shape: 1000 by 3
// limited to 100 leaves an exact height of 0.3 of a row.
TEST(ReducedDecodeTest, APNGReducedAsItIsReadEqualsTheWholeDecodeScaled) {
    struct Case {
        const char* name;
        int colourType, depth;
        bool interlaced;
        int width, height, maxSide;
    } cases[] = {
        {"rgb", PNG_COLOR_TYPE_RGB, 8, false, 333, 157, 64},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 157, 333, 50},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false, 200, 200, 33},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, 301, 97, 40},
        {"16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 120, 90, 17},
        {"interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 129, 65, 32},
        {"a thin strip", PNG_COLOR_TYPE_RGB, 8, false, 1000, 3, 100},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        Bitmap drawn = blockImage(test.width, test.height);
        base::Data file = writePNG(drawn, test.colourType, test.depth, test.interlaced);
        ASSERT_FALSE(file.empty());
        auto whole = codec::pngDecode(file.data(), file.size());
        ASSERT_TRUE(whole) << whole.error().localizedDescription;
        // The reference comes from the decoded file, not from drawn, because grey and RGB files
        // don't keep all the channels that were drawn.
        Bitmap expected = scaledToFit(*whole, test.maxSide);
        auto reduced = codec::pngDecode(file.data(), file.size(), test.maxSide);
        ASSERT_TRUE(reduced) << reduced.error().localizedDescription;
        // The sizes must agree before the pixels are compared, so a mismatch stops the test here.
        ASSERT_EQ(reduced->width, expected.width);
        ASSERT_EQ(reduced->height, expected.height);
        EXPECT_LE(std::max(reduced->width, reduced->height), test.maxSide);
        auto difference = testing::compare(*reduced, expected, false);
        EXPECT_LE(difference.maximum, 1);  // 16 bits scaled to 8 may round the other way

        // A thumbnail takes the same road.
        auto source = ImageSource::createWithData(file);
        ASSERT_TRUE(source);
        auto thumbnail = (*source)->thumbnailAtIndex(
            0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, test.maxSide}}));
        ASSERT_TRUE(thumbnail);
        EXPECT_LE(testing::compare(*thumbnail, expected, false).maximum, 1);
    }
}

// The same comparison for TIFF, but with no tolerance: the reduced pixels must equal the scaled
// ones exactly.
TEST(ReducedDecodeTest, ATIFFReducedBandByBandEqualsTheWholeDecodeScaled) {
    struct Case {
        const char* name;
        int width, height, maxSide;
        bool alpha;
    } cases[] = {
        {"many strips", 301, 517, 64, false},
        {"transparency", 517, 301, 50, true},
        {"a thin strip", 900, 5, 100, false},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        Bitmap drawn = blockImage(test.width, test.height);
        // Pixels are four bytes with alpha last, so stepping by 4 from index 3 makes the whole
        // image opaque.
        if (!test.alpha)
            for (std::size_t i = 3; i < drawn.pixels.size(); i += 4) drawn.pixels[i] = 255;
        auto file = codec::tiffEncode(drawn, 5 /* LZW */, {});
        ASSERT_TRUE(file);
        auto whole = codec::tiffDecode(MemoryBytes(file->data(), file->size()), 0);
        ASSERT_TRUE(whole) << whole.error().localizedDescription;
        Bitmap expected = scaledToFit(*whole, test.maxSide);
        auto reduced = codec::tiffDecode(MemoryBytes(file->data(), file->size()), 0, test.maxSide);
        ASSERT_TRUE(reduced) << reduced.error().localizedDescription;
        ASSERT_EQ(reduced->width, expected.width);
        ASSERT_EQ(reduced->height, expected.height);
        EXPECT_EQ(testing::compare(*reduced, expected, false).maximum, 0);
    }
}

TEST(ReducedDecodeTest, ATruncatedPNGIsAnErrorWhenReduced) {
    base::Data file = writePNG(blockImage(300, 300), PNG_COLOR_TYPE_RGB, 8, false);
    // The first length loses half the file. The second loses only the tail: the 12 bytes of the
    // closing IEND chunk and 8 bytes of the image data chunk before it, so even a nearly complete
    // file must be refused.
    for (std::size_t length : {file.size() / 2, file.size() - 20}) {
        auto reduced = codec::pngDecode(file.data(), length, 64);
        EXPECT_FALSE(reduced) << length;
    }
}

}  // namespace
}  // namespace imageio
