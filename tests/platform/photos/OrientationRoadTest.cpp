// The library's orientation road: an item whose file carries each EXIF orientation is shown with its
// marked corners where the orientation puts them, in full and reduced, and its stated size is upright.
#include <QImage>

#include "PhotosTestSupport.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/ImageManager.h"
#include "support/OrientationCases.h"

using namespace photos;
using namespace testsupport;

namespace {

// Side of one marked cell in stored pixels. As a multiple of 16 it puts cell edges on JPEG block
// borders, so compression hardly blurs one cell's colour into the next.
constexpr int kCell = 32;

// Takes a picture the whole way round: addMarkedPhoto stores it through a real JPEG and a library
// change, and seenImage asks the image manager for it as a view would.
class OrientationRoadTest : public photostest::LibraryTest {
protected:
    // The stored pixels are the same for every orientation and only the tag differs, so any
    // difference in what is seen comes from how the tag is applied.
    AssetPtr addMarkedPhoto(int exif) {
        imageio::Bitmap stored(kOrientationColumns * kCell, kOrientationRows * kCell);
        for (int y = 0; y < stored.height; ++y)
            for (int x = 0; x < stored.width; ++x) {
                Rgb p = markedPixel(x, y, kCell);
                std::uint8_t* out = stored.pixel(x, y);
                out[0] = std::uint8_t(p.red), out[1] = std::uint8_t(p.green), out[2] = std::uint8_t(p.blue);
                out[3] = 255;
            }
        auto path = (home.path() / ("marked-" + std::to_string(exif) + ".jpg")).string();
        auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::JPEG);
        // The orientation is passed as a property beside the pixels, which are handed over
        // unturned.
        destination->addImage(stored, base::Value::dictionary({{imageio::keys::Orientation, exif}}));
        EXPECT_TRUE(destination->finalize());
        std::string identifier;
        library->performChangesAndWait([&](Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(ResourceType::Photo, path);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        return asset(identifier);
    }

    // The picture a view shows for the request: the pixels with their orientation applied.
    QImage seenImage(const Asset& item, base::Size target) {
        ImageRequestOptions options;
        // The handler writes to a local by reference, so it has to run before this method returns.
        options.synchronous = true;
        // Asks for the final picture, not a quick degraded one that would blur the marks.
        options.deliveryMode = ImageRequestDeliveryMode::HighQualityFormat;
        // The caller computes mark positions from the target, so a merely similar size would put
        // them off.
        options.resizeMode = ImageRequestResizeMode::Exact;
        QImage result;
        ImageManager::defaultManager().requestImageForAsset(
            item, target, ImageContentMode::AspectFit, options,
            [&](const ui::Image& image, const base::Dictionary&) { result = image.orientedPixels(); });
        // Stays a null image of width and height 0 if the handler delivered nothing.
        return result;
    }
};

}  // namespace

// Runs each orientation through both sizes, since full and reduced images may be decoded
// differently and either could lose the turn or apply it twice.
TEST_F(OrientationRoadTest, FullAndReducedImagesShowEachMarkWhereItIsSeen) {
    for (const auto& c : kOrientationCases) {
        auto item = addMarkedPhoto(c.exif);
        ASSERT_TRUE(item) << c.exif;
        // The case's columns and rows are those of the upright picture. Orientations 5 to 8 swap
        // the axes, so there the stated width comes from the stored height.
        EXPECT_EQ(item->pixelWidth(), c.columns * kCell) << c.exif;
        EXPECT_EQ(item->pixelHeight(), c.rows * kCell) << c.exif;
        // Pairs a requested size with the cell side expected in the answer. The reduced target has
        // the upright picture's proportions, so AspectFit fills it exactly and each cell shrinks
        // from 32 pixels to 8.
        struct Road {
            base::Size target;
            int cell;
        } roads[] = {{kImageManagerMaximumSize, kCell}, {{double(c.columns * 8), double(c.rows * 8)}, 8}};
        for (const auto& road : roads) {
            QImage seen = seenImage(*item, road.target);
            // The size actually delivered is passed along with a pixel reader, so the check works
            // on the picture received, not on the one asked for.
            expectMarksWhereSeen(
                c, road.cell, seen.width(), seen.height(),
                [&](int x, int y) {
                    QColor q = seen.pixelColor(x, y);
                    return Rgb{q.red(), q.green(), q.blue()};
                },
                [&](bool ok, const char* what) {
                    // Names the orientation and cell size, since one test body covers all the
                    // combinations.
                    EXPECT_TRUE(ok) << "EXIF " << c.exif << ", cell " << road.cell << ": " << what;
                });
        }
    }
}
