// Reading: size and orientation without pixels, oriented thumbnails, animated GIFs, value conversions.
#include "TestImages.h"

#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace imageio {
namespace {

// Encodes one bitmap into memory; the properties travel with the image, which is how the
// orientation tag gets into the file. A failed finalize is recorded with EXPECT_TRUE because
// gtest's ASSERT macros cannot be used in a function that returns a value, so the data is still
// returned and callers check the source they open from it.
base::Data encode(const Bitmap& bitmap, const char* type, base::Value properties = base::Value()) {
    auto destination = ImageDestination::createWithData(type);
    destination->addImage(bitmap, properties);
    EXPECT_TRUE(destination->finalize()) << destination->error().localizedDescription;
    return destination->data();
}

// A 3 x 2 image of six distinct colours, so that each orientation moves every pixel somewhere checkable.
Bitmap sixColours() {
    // The red byte carries the pixel's index: i = 4 lands at (1, 1) with red 160. The largest
    // value, 40 * 5 = 200, still fits in a byte.
    Bitmap bitmap(3, 2);
    for (int i = 0; i < 6; ++i) {
        std::uint8_t* p = bitmap.pixel(i % 3, i / 3);
        p[0] = std::uint8_t(40 * i);
        p[3] = 255;
    }
    return bitmap;
}
// Undoes the encoding of sixColours by integer division, 160 / 40 = 4. It suits pixels that were
// only moved: a red of 159 would already read as colour 3.
int colourAt(const Bitmap& bitmap, int x, int y) {
    return bitmap.pixel(x, y)[0] / 40;
}

TEST(OrientationTest, AllEightOrientationsMoveThePixelsAsTheTagsSay) {
    // Upright rows (top to bottom) of the 3 x 2 image "0 1 2 / 3 4 5" after each stored orientation.
    struct Row {
        int orientation;
        std::vector<std::vector<int>> upright;
    };
    // In orientation 6, for example, the stored picture needs a quarter turn clockwise: its left
    // column, 0 above 3, becomes the top row 3 0. Orientations 5 to 8 exchange the sides, so their
    // rows are two wide and three high.
    const Row table[] = {
        {1, {{0, 1, 2}, {3, 4, 5}}},   {2, {{2, 1, 0}, {5, 4, 3}}},   {3, {{5, 4, 3}, {2, 1, 0}}},
        {4, {{3, 4, 5}, {0, 1, 2}}},   {5, {{0, 3}, {1, 4}, {2, 5}}}, {6, {{3, 0}, {4, 1}, {5, 2}}},
        {7, {{5, 2}, {4, 1}, {3, 0}}}, {8, {{2, 5}, {1, 4}, {0, 3}}},
    };
    for (const Row& row : table) {
        Bitmap oriented = applyOrientation(sixColours(), row.orientation);
        // The sizes are asserted, not merely expected, because the loops below index the table's
        // rows by the bitmap's own width and height.
        ASSERT_EQ(oriented.height, int(row.upright.size())) << row.orientation;
        ASSERT_EQ(oriented.width, int(row.upright[0].size())) << row.orientation;
        for (int y = 0; y < oriented.height; ++y)
            for (int x = 0; x < oriented.width; ++x)
                EXPECT_EQ(colourAt(oriented, x, y), row.upright[std::size_t(y)][std::size_t(x)])
                    << "orientation " << row.orientation << " at " << x << "," << y;
    }
}

TEST(ImageSourceTest, SizeAndOrientationWithoutPixelsAndOrientedThumbnails) {
    Bitmap drawn = testing::drawnImage(400, 200);
    // The left half is dark red-ish, the right half bright: after orientation 6 the bright half is below.
    for (const char* type : {types::JPEG, types::PNG, types::TIFF, types::HEIC}) {
        // The orientation is only recorded: the pixels go in as drawn, and the checks below expect
        // the stored size of 400 x 200 beside the tag, not a turned 200 x 400.
        base::Data data = encode(drawn, type, base::Value::dictionary({{keys::Orientation, 6}}));
        auto source = ImageSource::createWithData(data);
        ASSERT_TRUE(source) << type;
        EXPECT_EQ((*source)->type(), type);
        EXPECT_EQ((*source)->count(), 1u);
        auto properties = (*source)->propertiesAtIndex(0);
        ASSERT_TRUE(properties);
        EXPECT_EQ((*properties)[keys::PixelWidth], base::Value(400)) << type;
        EXPECT_EQ((*properties)[keys::PixelHeight], base::Value(200)) << type;
        EXPECT_EQ((*properties)[keys::Orientation], base::Value(6)) << type;
        EXPECT_EQ((*source)->properties()[keys::FileSize], base::Value(data.size()));

        // The maximum bounds the longer side, so 400 x 200 shrinks by four to 100 x 50, and the
        // transform then turns it to 50 x 100.
        auto thumbnail = (*source)->thumbnailAtIndex(
            0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 100},
                                        {keys::SourceCreateThumbnailWithTransform, true}}));
        ASSERT_TRUE(thumbnail) << type;
        EXPECT_EQ(thumbnail->width, 50) << type;
        EXPECT_EQ(thumbnail->height, 100) << type;
        // Under orientation 6 a thumbnail row comes from a stored column: row 10 of 100 is stored
        // column 40 of 400, and row 90 is column 360. The wide gap between the limits leaves room
        // for the loss of JPEG and HEIC.
        EXPECT_LT(thumbnail->pixel(25, 10)[0], 150) << type;  // from the left (dark) half
        EXPECT_GT(thumbnail->pixel(25, 90)[0], 180) << type;  // from the right (bright) half

        // Without the transform option the tag is ignored and the thumbnail keeps the stored
        // shape.
        auto unturned = (*source)->thumbnailAtIndex(
            0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 100}}));
        ASSERT_TRUE(unturned);
        EXPECT_EQ(unturned->width, 100);
        EXPECT_EQ(unturned->height, 50);
        // The file holds one picture, so index 1 is the first one past the end.
        EXPECT_EQ((*source)->propertiesAtIndex(1).error().code, kErrorIndex);
    }
}

TEST(ImageSourceTest, JPEGThumbnailUsesDCTScalingAndStaysClose) {
    // 1600 to 256 is a reduction by 6.25, which no power of two gives; the height follows as 1200
    // / 6.25 = 192.
    Bitmap drawn = testing::drawnImage(1600, 1200);
    base::Data data = encode(drawn, types::JPEG);
    auto source = ImageSource::createWithData(data);
    ASSERT_TRUE(source);
    auto thumbnail =
        (*source)->thumbnailAtIndex(0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 256}}));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 256);
    EXPECT_EQ(thumbnail->height, 192);
    // The reference is reduced from the drawing itself, not from the decoded JPEG, so the
    // tolerance has to cover both the compression loss and any difference between the two ways of
    // reducing.
    Bitmap reference = scaledToFit(drawn, 256);
    EXPECT_LT(testing::compare(*thumbnail, reference).mean, 3.0);
}

TEST(ImageSourceTest, AnimatedGIFFramesDelaysAndLoopCount) {
    // Three frames of palette colours 0, 1 and 2 with delays in hundredths of a second; the final
    // 0 is the loop count read back below.
    base::Data gif = testing::makeGif({0, 1, 2}, {10, 0, 25}, 0);
    auto source = ImageSource::createWithData(gif);
    ASSERT_TRUE(source) << source.error().localizedDescription;
    EXPECT_EQ((*source)->type(), types::GIF);
    ASSERT_EQ((*source)->count(), 3u);
    EXPECT_EQ((*source)->properties()[keys::GIFDictionary][keys::GIFLoopCount], base::Value(0));
    // The unclamped delay is the file's own, 25 hundredths being 0.25 s. The other key replaces
    // the zero delay of the second frame with 0.1 s and leaves the longer ones alone.
    const double unclamped[] = {0.1, 0.0, 0.25}, clamped[] = {0.1, 0.1, 0.25};
    // The middle frame must show neither red nor blue, which tells it apart from both neighbours.
    const std::uint8_t expectedRed[] = {255, 0, 0}, expectedBlue[] = {0, 0, 255};
    for (std::size_t i = 0; i < 3; ++i) {
        auto properties = (*source)->propertiesAtIndex(i);
        ASSERT_TRUE(properties);
        EXPECT_DOUBLE_EQ((*properties)[keys::GIFDictionary][keys::GIFUnclampedDelayTime].toDouble(),
                         unclamped[i]);
        EXPECT_DOUBLE_EQ((*properties)[keys::GIFDictionary][keys::GIFDelayTime].toDouble(), clamped[i]);
        auto frame = (*source)->imageAtIndex(i);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 8);
        EXPECT_EQ(frame->pixel(3, 3)[0], expectedRed[i]);
        EXPECT_EQ(frame->pixel(3, 3)[2], expectedBlue[i]);
    }
}

// Partial frames with each disposal: a frame read alone, in any order, is the frame the whole
// animation shows.
TEST(ImageSourceTest, GIFFramesReadAloneInAnyOrderMatchTheAnimation) {
    using testing::GifTestFrame;
    GifTestFrame background;  // red screen
    // Covers columns 2 to 4 and rows 2 to 3, so pixel (3, 2) lies inside it. A disposal takes
    // effect after its own frame has been shown, so its result is looked for in the frame that
    // follows.
    GifTestFrame restored{2, 2, 3, 2, 1, 0, DISPOSE_PREVIOUS};
    GifTestFrame cleared{0, 0, 2, 2, 2, 0, DISPOSE_BACKGROUND};
    GifTestFrame kept{4, 1, 2, 2, 3};
    GifTestFrame seeThrough{0, 0, 8, 6, 0, 0, DISPOSAL_UNSPECIFIED, 0};  // every pixel transparent
    GifTestFrame offScreen{32, 0, 2, 2, 1, 0, DISPOSE_BACKGROUND};       // changes nothing
    base::Data gif = testing::makeGifFrames({background, restored, cleared, kept, seeThrough, offScreen}, 0);
    // Decoding all frames in one pass gives the reference; a few pixels are first checked by hand
    // so that the later comparison does not rest on the decoder agreeing with itself.
    auto animation = codec::gifDecode(gif.data(), gif.size(), true);
    ASSERT_TRUE(animation) << animation.error().localizedDescription;
    ASSERT_EQ(animation->frames.size(), 6u);
    const auto& frames = animation->frames;
    // Packs a pixel as red, green, blue, alpha from the high byte down, so opaque green reads
    // 0x00FF00FF.
    auto rgba = [](const Bitmap& bitmap, int x, int y) {
        const std::uint8_t* p = bitmap.pixel(x, y);
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    };
    EXPECT_EQ(rgba(frames[1].bitmap, 3, 2), 0x00FF00FFu);  // drawn
    EXPECT_EQ(rgba(frames[2].bitmap, 3, 2), 0xFF0000FFu);  // restored to what was before
    EXPECT_EQ(rgba(frames[2].bitmap, 0, 0), 0x0000FFFFu);
    // The cleared corner becomes transparent, not the red of the first frame that lay beneath it.
    EXPECT_EQ(rgba(frames[3].bitmap, 0, 0), 0x00000000u);  // cleared to transparent
    EXPECT_EQ(rgba(frames[3].bitmap, 4, 1), 0xFFFFFFFFu);
    EXPECT_EQ(rgba(frames[4].bitmap, 4, 1), 0xFFFFFFFFu);  // the transparent frame shows what is under it
    // Whole buffers are compared, since a frame drawn entirely outside the screen must leave every
    // pixel as it was.
    EXPECT_EQ(frames[5].bitmap.pixels, frames[4].bitmap.pixels);

    auto source = ImageSource::createWithData(gif);
    ASSERT_TRUE(source);
    // The order runs forward, steps back, jumps ahead and repeats an index. Partial frames build
    // on earlier ones, so a canvas left over from the previous read would show up here.
    for (std::size_t index : {0, 1, 2, 3, 4, 5, 2, 3, 4, 0, 5, 1, 1}) {
        SCOPED_TRACE(index);
        auto frame = (*source)->imageAtIndex(index);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->pixels, frames[index].bitmap.pixels);
    }
    EXPECT_FALSE((*source)->imageAtIndex(6));
    EXPECT_EQ(codec::gifDecodeFrame(gif.data(), gif.size(), 6).error().code, kErrorIndex);
}

TEST(MetadataConversionTest, RationalsDegreesAndTimes) {
    struct Row {
        double value;
        bool isSigned;
        const char* text;
    };
    // Values come out as the simplest fraction, 2.8 as 14/5. What the type cannot hold is clamped:
    // a negative unsigned value to 0/1, and 1e12 to the largest 32-bit numerator.
    const Row rationals[] = {
        {0.01, false, "1/100"},        {300, false, "300/1"}, {2.8, false, "14/5"},
        {-0.7, true, "-7/10"},         {-2, false, "0/1"},    {1.0 / 3.0, false, "1/3"},
        {1e12, false, "4294967295/1"},
    };
    for (const Row& row : rationals)
        EXPECT_EQ(metadata::rationalText(row.value, row.isSigned), row.text) << row.value;
    // 0.858222 of a degree is 51.49332 minutes, and the remaining 0.49332 of a minute is 29.5992
    // seconds, written over a fixed 10000 without reducing the fraction.
    EXPECT_EQ(metadata::degreesText(48.858222), "48/1 51/1 295992/10000");
    EXPECT_EQ(metadata::gpsTimeText("13:45:07.25"), "13/1 45/1 725/100");
    // Text that is not a time gives an empty string, while the reverse conversion below pads the
    // seconds to two digits, 7.25 becoming 07.25.
    EXPECT_EQ(metadata::gpsTimeText("nonsense"), "");
    EXPECT_EQ(metadata::gpsTimeFromRationals(13, 45, 7.25), "13:45:07.25");
}

}  // namespace
}  // namespace imageio
