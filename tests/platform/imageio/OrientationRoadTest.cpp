// Every file format's orientation road: a marked picture written with each EXIF orientation is read
// back upright with its marks where the orientation puts them.
#include <gtest/gtest.h>

#include "platform/imageio/Bitmap.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/OrientationCases.h"

using namespace testsupport;

namespace {

// Cells as large as a JPEG's chroma blocks, so that every mark keeps its colour through the codec.
constexpr int kCell = 16;

// Paints the stored picture cell by cell from markedPixel, with the same kCell that expectSeen
// later uses to find the marks. Alpha is opaque throughout, so a format without alpha, such as
// JPEG, loses nothing.
imageio::Bitmap markedPicture() {
    imageio::Bitmap bitmap(kOrientationColumns * kCell, kOrientationRows * kCell);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            Rgb p = markedPixel(x, y, kCell);
            std::uint8_t* out = bitmap.pixel(x, y);
            out[0] = std::uint8_t(p.red), out[1] = std::uint8_t(p.green), out[2] = std::uint8_t(p.blue),
            out[3] = 255;
        }
    return bitmap;
}

// Hands the shared checker the size seen, a way to read a pixel and a way to report. Reporting
// through EXPECT_TRUE lets the remaining marks be checked after a failure, and the message names
// the road and the EXIF number.
void expectSeen(const OrientationCase& c, const imageio::Bitmap& seen, const std::string& road) {
    expectMarksWhereSeen(
        c, kCell, seen.width, seen.height,
        [&](int x, int y) {
            const std::uint8_t* p = seen.pixel(x, y);
            return Rgb{p[0], p[1], p[2]};
        },
        [&](bool ok, const char* what) { EXPECT_TRUE(ok) << road << ", EXIF " << c.exif << ": " << what; });
}

}  // namespace

TEST(OrientationRoad, BitmapOrientationMovesEachMark) {
    // One stored picture serves every case. The out-of-range numbers are compared with the first
    // case, which must therefore stay the one that leaves the picture unturned.
    const imageio::Bitmap stored = markedPicture();
    for (const auto& c : kOrientationCases)
        expectSeen(c, imageio::applyOrientation(stored, c.exif), "bitmap");
    // Numbers outside 1..8 leave the pixels as stored.
    for (int outside : {0, 9, -6})
        expectSeen(kOrientationCases[0], imageio::applyOrientation(stored, outside), "outside");
}

TEST(OrientationRoad, EveryFormatReadsBackUpright) {
    std::vector<std::string> formats = {imageio::types::JPEG, imageio::types::PNG, imageio::types::TIFF};
    // HEIC joins the list only where the HEIF library has an encoder, so the test still runs on
    // the others without one.
    if (imageio::codec::heifHasEncoder()) formats.push_back(imageio::types::HEIC);
    const imageio::Bitmap stored = markedPicture();
    for (const auto& type : formats) {
        for (const auto& c : kOrientationCases) {
            auto destination = imageio::ImageDestination::createWithData(type);
            ASSERT_TRUE(destination) << type;
            // High quality keeps the marks' colours recognisable after lossy compression.
            destination->setProperties(
                base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, 0.95}}));
            // The pixels are stored unturned and only the tag differs between cases, so any
            // turning seen comes from the reader.
            destination->addImage(stored, base::Value::dictionary({{imageio::keys::Orientation, c.exif}}));
            ASSERT_TRUE(destination->finalize()) << type;
            auto source = imageio::ImageSource::createWithData(destination->data());
            ASSERT_TRUE(source) << type;
            // The thumbnail is made from the picture itself and turned by its tag. No maximum size
            // is asked for, because expectSeen looks for cells of the full kCell size.
            base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                                     {imageio::keys::SourceCreateThumbnailWithTransform, true}};
            auto seen = (*source)->thumbnailAtIndex(0, base::Value(options));
            ASSERT_TRUE(seen) << type;
            expectSeen(c, *seen, type);
        }
    }
}
