// Image operations: files read upright, extents of square crops, scaling, orientation maps, compositing
// and alpha colour.
#include <gtest/gtest.h>

#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/File.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imaging/Context.h"
#include "support/OrientationCases.h"
#include "support/TestSupport.h"

using base::Rect;
using imaging::Image;

namespace {

// A constant colour has no bounds of its own, so the crop is what gives the image a finite extent.
// Callers look only at extents, and a non-zero x or y makes an image that starts away from the
// origin.
Image sized(double width, double height, double x = 0, double y = 0) {
    return Image::constantColor(imaging::Color{0.2, 0.4, 0.6, 1}).cropped(Rect(x, y, width, height));
}

}  // namespace

TEST(ImageOperations, ExtentsOfCropsAndScales) {
    // The square takes the shorter side, 3000, and has to start at the origin wherever it was cut
    // from.
    EXPECT_EQ(CIImageUtil::croppedToSquare(sized(4000, 3000)).extent(), Rect(0, 0, 3000, 3000));
    // Fitting takes the smaller ratio, min(100/400, 100/200) = 0.25, which gives 100 x 50.
    EXPECT_EQ(CIImageUtil::imageByScalingToFitSize(sized(400, 200), {100, 100}).extent(),
              Rect(0, 0, 100, 50));
    // Fitting enlarges as well: both ratios are 2 here.
    EXPECT_EQ(CIImageUtil::imageByScalingToFitSize(sized(50, 50), {100, 100}).extent(), Rect(0, 0, 100, 100));
    const Image image = sized(30, 20);
    EXPECT_TRUE(CIImageUtil::imageByScalingToSize(image, {30, 20}).isSameImage(image));
    // Each axis scales on its own, by 2 across and 0.5 down, so the proportions are not kept.
    EXPECT_EQ(CIImageUtil::imageByScalingToSize(image, {60, 10}).extent(), Rect(0, 0, 60, 10));
    // 101 x 0.5 = 50.5, and the extent has to come out as a whole 51.
    EXPECT_EQ(CIImageUtil::imageByApplyingScale(sized(101, 101), {0.5, 0.5}, true).extent(),
              Rect(0, 0, 51, 51));
    EXPECT_EQ(CIImageUtil::imageTransformedToOrigin(sized(5, 5, 10, 20)).extent(), Rect(0, 0, 5, 5));
}

TEST(ImageOperations, OrientationMaps) {
    const Image image = sized(40, 30);
    EXPECT_TRUE(CIImageOrientation::imageTransformedForExifOrientation(image, 1).isSameImage(image));
    // 9 lies outside the EXIF range of 1 to 8 and is treated like 1: the same image comes back,
    // not an empty one.
    EXPECT_TRUE(CIImageOrientation::imageTransformedForExifOrientation(image, 9).isSameImage(image));
    for (int exif = 2; exif <= 8; ++exif) {
        SCOPED_TRACE(exif);
        // Orientations 5 to 8 include a quarter turn, so 40 x 30 becomes 30 x 40; 2 to 4 only flip
        // or half-turn.
        const bool swaps = exif >= 5;
        EXPECT_EQ(CIImageOrientation::imageTransformedForExifOrientation(image, exif).extent(),
                  swaps ? Rect(0, 0, 30, 40) : Rect(0, 0, 40, 30));
    }
    // Orientation 0 keeps the 5 x 6 size but still moves the image from (10, 20) to the origin.
    EXPECT_EQ(CIImageOrientation::imageTransformedForUIImageOrientation(sized(5, 6, 10, 20), 0).extent(),
              Rect(0, 0, 5, 6));
    const auto white = CIImageOrientation::vectorWithColor({1, 1, 1, 1});
    EXPECT_EQ(white, (imaging::Vector{1, 1, 1, 1}));
}

TEST(ImageOperations, RendersOfCompositingAndAlphaColour) {
    // Without a working colour space no conversion touches the values, so the results below are
    // plain arithmetic on the components.
    auto context = imaging::Context::create({.workingColorSpace = imaging::ColorSpace::None});
    ASSERT_TRUE(context);
    // Alpha 0.5 everywhere, coloured opaque red: every channel is alpha x component, so red 0.5 at
    // coverage 0.5 (0.25 premultiplied).
    const Image halfAlpha = Image::constantColor({1, 1, 1, 0.5}).cropped(Rect(0, 0, 2, 2));
    auto red = context->render(CIImageUtil::imageByApplyAlphaMaskWithColor(halfAlpha, {1, 0, 0, 1}),
                               Rect(0, 0, 2, 2), imaging::PixelFormat::RGBAh, imaging::ColorSpace::None);
    ASSERT_TRUE(red);
    auto pixel = red->pixel(0, 0);
    EXPECT_NEAR(pixel[0], 0.25f, 0.01f);
    EXPECT_NEAR(pixel[1], 0.0f, 0.01f);
    EXPECT_NEAR(pixel[3], 0.5f, 0.01f);
    // Opacity halves the foreground's alpha before source-atop; opacity 1 changes nothing.
    const Image fg = Image::constantColor({0, 1, 0, 1}).cropped(Rect(0, 0, 2, 2));
    const Image bg = Image::constantColor({0, 0, 1, 1}).cropped(Rect(0, 0, 4, 4));
    auto composite = context->render(CIImageUtil::imageByCompositingOverImage(fg, bg, 0.5), Rect(0, 0, 4, 4),
                                     imaging::PixelFormat::RGBAh, imaging::ColorSpace::None);
    ASSERT_TRUE(composite);
    // Bitmap rows count from the top while image y counts from the bottom, so pixel (0, 3) is the
    // bottom left corner, under the 2 x 2 foreground, and (3, 0) is the top right, beyond it.
    auto inside = composite->pixel(0, 3), outside = composite->pixel(3, 0);
    // Green 1 x 0.5 lies over blue 1 x (1 - 0.5), so both channels read 0.5.
    EXPECT_NEAR(inside[1], 0.5f, 0.01f);
    EXPECT_NEAR(inside[2], 0.5f, 0.01f);
    EXPECT_NEAR(outside[2], 1.0f, 0.01f);
    // A bitmap-made image hands back its bitmap without rendering.
    auto bitmap = imaging::Bitmap::allocate(3, 2, imaging::PixelFormat::RGBA8);
    bitmap.data[0] = 77;
    auto back = CIImageUtil::bitmapOf(Image::fromBitmap(bitmap));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, bitmap.data);
}

// A marked picture stored with each EXIF orientation is read from its file upright, each mark where the
// orientation puts it; a file without the tag comes as stored, an unreadable one gives nothing.
TEST(ImageOperations, FileReadUprightByItsStoredOrientation) {
    using namespace testsupport;
    constexpr int kCell = 8;
    imageio::Bitmap stored(kOrientationColumns * kCell, kOrientationRows * kCell);
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x) {
            const Rgb p = markedPixel(x, y, kCell);
            std::uint8_t* out = stored.pixel(x, y);
            out[0] = std::uint8_t(p.red), out[1] = std::uint8_t(p.green), out[2] = std::uint8_t(p.blue);
            out[3] = 255;
        }
    TempDir folder;
    // Returns a value, so gtest's ASSERT macros cannot be used inside; a failure is recorded with
    // EXPECT and the path is returned regardless. The same stored pixels go into each file, and
    // only the tag differs.
    auto write = [&](const std::string& name, std::optional<int> exif) {
        const std::string path = (folder.path() / name).string();
        auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::PNG);
        EXPECT_TRUE(destination);
        if (!destination) return path;
        base::Dictionary properties;
        // Without a value the key is left out altogether, which is not the same as writing
        // orientation 1.
        if (exif) properties[imageio::keys::Orientation] = *exif;
        destination->addImage(stored, base::Value(properties));
        EXPECT_TRUE(destination->finalize());
        return path;
    };
    // An ASSERT in here leaves only this lambda, so the remaining orientations are still checked
    // after one fails.
    auto expectUpright = [&](const OrientationCase& c, const std::string& path) {
        const Image image = CIImageUtil::imageWithContentsOfURLApplyingOrientation(path);
        const auto seen = CIImageUtil::bitmapOf(image);
        ASSERT_TRUE(seen) << "EXIF " << c.exif;
        // The reader below steps four bytes a pixel in R, G, B order, which holds only for this
        // format.
        ASSERT_EQ(seen->format, imaging::PixelFormat::RGBA8);
        expectMarksWhereSeen(
            c, kCell, seen->width, seen->height,
            [&](int x, int y) {
                const std::uint8_t* p = seen->row(y) + 4 * x;
                return Rgb{p[0], p[1], p[2]};
            },
            [&](bool ok, const char* what) { EXPECT_TRUE(ok) << "EXIF " << c.exif << ": " << what; });
    };
    for (const auto& c : kOrientationCases) expectUpright(c, write("exif" + std::to_string(c.exif) + ".png", c.exif));
    // The untagged file is held to the first case's marks, so that entry must stay the one whose
    // picture is shown as stored.
    expectUpright(kOrientationCases[0], write("untagged.png", std::nullopt));

    const std::string garbage = (folder.path() / "garbage.jpg").string();
    const std::uint8_t bytes[] = {0xff, 0xd8, 0x00, 0x01};
    // The write has to succeed, or the next check would pass merely because the file is absent,
    // which is the separate case after it.
    ASSERT_TRUE(base::File::write(garbage, bytes, {}));
    EXPECT_FALSE(CIImageUtil::imageWithContentsOfURLApplyingOrientation(garbage));
    EXPECT_FALSE(CIImageUtil::imageWithContentsOfURLApplyingOrientation((folder.path() / "absent.png").string()));
}
