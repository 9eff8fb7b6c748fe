// Saving a render as a JPEG strip by strip: the file holds the pixels the whole render encodes to,
// and a failure part way through leaves no file behind.
#include "TestImages.h"
#include "support/TestSupport.h"

#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/PropertyKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace imageio {
namespace {

base::Data renderedJpegTestRead(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return base::Data(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

// A rotated, scaled and cropped picture with see-through parts, 77 rows (no multiple of the strip):
// decoded, the strip-wise file and the whole render's encode are the same pixels.
TEST(RenderedJpeg, StripWiseSaveHasThePixelsOfTheWholeRendersEncode) {
    auto context = imaging::Context::create();
    ASSERT_TRUE(context) << "no OpenGL ES 3 context (surfaceless EGL)";
    const imaging::Image document = imagingImageFromBitmap(testing::drawnImage(120, 90, true))
                                        .transformed(base::AffineTransform::rotation(0.2).scaledBy(1.1, 1.1))
                                        .cropped(base::Rect(-7, 12, 101, 77));
    const base::Rect extent = document.extent();
    ASSERT_EQ(extent, base::Rect(-7, 12, 101, 77));
    testsupport::TempDir folder;
    const std::string path = (folder.path() / "saved.jpg").string();
    const base::Value properties =
        base::Value::dictionary({{keys::DestinationLossyCompressionQuality, 0.8}, {keys::Orientation, 1}});
    auto written =
        writeRenderedJPEG(*context, document, extent, imaging::ColorSpace::SRGB, properties, path, 16);
    ASSERT_TRUE(written) << written.error().localizedDescription;

    auto whole =
        renderBitmap(*context, document, extent, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    ASSERT_TRUE(whole);
    auto reference = codec::jpegEncode(*whole, 0.8);
    ASSERT_TRUE(reference);
    const base::Data saved = renderedJpegTestRead(path);
    auto strips = codec::jpegDecode(saved.data(), saved.size());
    auto encoded = codec::jpegDecode(reference->data(), reference->size());
    ASSERT_TRUE(strips && encoded);
    ASSERT_EQ(strips->width, 101);
    ASSERT_EQ(strips->height, 77);
    const auto difference = testing::compare(*strips, *encoded);
    EXPECT_EQ(difference.maximum, 0);
    EXPECT_EQ(strips->iccProfile, imaging::iccProfileData(imaging::ColorSpace::SRGB));
}

// The encoder refusing rows part way, the pixels' source giving up, rows missing at the end: each is
// reported, and neither the file nor a temporary one is left.
TEST(RenderedJpeg, FailurePartWayLeavesNoFileAndReportsTheError) {
    const Bitmap pixels = testing::drawnImage(40, 30);
    const std::size_t rowBytes = 40 * 4;
    struct Case {
        const char* name;
        std::function<bool(const ImageDestination::RowStripSink&)> produce;
    };
    const std::vector<Case> cases = {
        {"rows past the last",
         [&](const ImageDestination::RowStripSink& sink) {
             return sink(pixels.pixels.data(), rowBytes, 16) && sink(pixels.pixels.data(), rowBytes, 16);
         }},
        {"the source gives up",
         [&](const ImageDestination::RowStripSink& sink) {
             return sink(pixels.pixels.data(), rowBytes, 16) && false;
         }},
        {"rows missing",
         [&](const ImageDestination::RowStripSink& sink) {
             return sink(pixels.pixels.data(), rowBytes, 16);
         }},
        {"rows narrower than the image",
         [&](const ImageDestination::RowStripSink& sink) {
             return sink(pixels.pixels.data(), rowBytes / 2, 30);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::TempDir folder;
        const std::string path = (folder.path() / "saved.jpg").string();
        auto written =
            ImageDestination::writeJPEGWithRowStrips(path, 40, 30, {}, base::Value(), test.produce);
        EXPECT_FALSE(written);
        if (!written) {
            EXPECT_FALSE(written.error().localizedDescription.empty());
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
    // The same rows in two strips that fit make the file one call makes.
    testsupport::TempDir folder;
    const std::string path = (folder.path() / "saved.jpg").string();
    auto written = ImageDestination::writeJPEGWithRowStrips(
        path, 40, 30, {}, base::Value(), [&](const ImageDestination::RowStripSink& sink) {
            return sink(pixels.pixels.data(), rowBytes, 16) &&
                   sink(pixels.pixels.data() + rowBytes * 16, rowBytes, 14);
        });
    ASSERT_TRUE(written);
    const base::Data saved = renderedJpegTestRead(path);
    auto decoded = codec::jpegDecode(saved.data(), saved.size());
    auto whole = codec::jpegEncode(pixels, 0.75);  // a destination's default quality
    ASSERT_TRUE(decoded && whole);
    auto wholeDecoded = codec::jpegDecode(whole->data(), whole->size());
    ASSERT_TRUE(wholeDecoded);
    EXPECT_EQ(testing::compare(*decoded, *wholeDecoded).maximum, 0);
}

}  // namespace imageio
