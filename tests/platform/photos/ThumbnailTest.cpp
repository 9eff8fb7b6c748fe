// Reduced-size requests: decoded at the reduced scale through the image I/O layer with the stored
// orientation applied, and through Qt for formats that layer does not read.
#include <QImage>

#include "PhotosTestSupport.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/ImageManager.h"

using namespace photos;

namespace {

// Checks the size, orientation and colours of scaled-down images. The test writes a file into the
// fixture's private home, addFile turns it into a library asset, and thumbnail asks the default
// image manager for it at a target size and returns the pixels for measuring. Both helpers rely on
// the library and home of the base fixture.
class ThumbnailTest : public photostest::LibraryTest {
protected:
    AssetPtr addFile(const std::string& path) {
        // The placeholder's identifier is looked up once the change is done. The change's own
        // result is dropped here, so callers must check the returned asset.
        std::string identifier;
        library->performChangesAndWait([&](Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(ResourceType::Photo, path);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        return asset(identifier);
    }
    QImage thumbnail(const Asset& item, base::Size target, ImageContentMode mode) {
        ImageRequestOptions options;
        // The handler fills a local by reference, so it has to run before this function returns.
        options.synchronous = true;
        options.deliveryMode = ImageRequestDeliveryMode::HighQualityFormat;
        options.resizeMode = ImageRequestResizeMode::Exact;
        QImage result;
        ImageManager::defaultManager().requestImageForAsset(
            item, target, mode, options,
            [&](const ui::Image& image, const base::Dictionary&) { result = image.qimage(); });
        return result;
    }
};

TEST_F(ThumbnailTest, ReducedImagesAreUprightAndOtherFormatsStillDecode) {
    // Stored 800 x 400, left half red, right half blue; EXIF orientation 6 shows it 400 x 800, red on top.
    imageio::Bitmap stored(800, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x) {
            std::uint8_t* p = stored.pixel(x, y);
            p[0] = x < 400 ? 230 : 20;
            p[1] = 20;
            p[2] = x < 400 ? 20 : 230;
            p[3] = 255;
        }
    auto destination = imageio::ImageDestination::createWithData(imageio::types::JPEG);
    // Only the metadata carries the turn. A decoder ignoring it would give 100 x 50 in the first
    // case, not 50 x 100.
    destination->addImage(stored, base::Value(base::Dictionary{{imageio::keys::Orientation, 6}}));
    ASSERT_TRUE(destination->finalize());
    auto path = (home.path() / "turned.jpg").string();
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(destination->data().data(), 1, destination->data().size(), file);
    // Closing flushes the buffered bytes before the library reads the file.
    std::fclose(file);
    auto item = addFile(path);
    ASSERT_TRUE(item);

    // Fit uses the smaller ratio of the upright 400 x 800: min(100/400, 100/800) = 0.125 gives 50
    // x 100. Fill uses the larger, 0.25, and the 100 x 200 result is not cropped to the target.
    struct Case {
        base::Size target;
        ImageContentMode mode;
        QSize expected;
    } cases[] = {{{100, 100}, ImageContentMode::AspectFit, {50, 100}},
                 {{100, 100}, ImageContentMode::AspectFill, {100, 200}},
                 {{150, 300}, ImageContentMode::AspectFit, {150, 300}},
                 {kImageManagerMaximumSize, ImageContentMode::AspectFit, {400, 800}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target.width << "x" << c.target.height);
        QImage image = thumbnail(*item, c.target, c.mode);
        ASSERT_EQ(image.size(), c.expected);
        // The limits 180 and 70 leave room for JPEG loss around the stored 230 and 20.
        QColor top = image.pixelColor(image.width() / 2, 2);
        QColor bottom = image.pixelColor(image.width() / 2, image.height() - 3);
        EXPECT_GT(top.red(), 180);
        EXPECT_LT(top.blue(), 70);
        EXPECT_GT(bottom.blue(), 180);
        EXPECT_LT(bottom.red(), 70);
    }

    // BMP, which none of the codec libraries reads, decodes through the same layer.
    QImage bmp(300, 150, QImage::Format_RGB32);
    bmp.fill(QColor(10, 200, 10));
    auto bmpPath = (home.path() / "plain.bmp").string();
    ASSERT_TRUE(bmp.save(QString::fromStdString(bmpPath), "BMP"));
    auto bmpItem = addFile(bmpPath);
    ASSERT_TRUE(bmpItem);
    QImage image = thumbnail(*bmpItem, {100, 100}, ImageContentMode::AspectFit);
    // The smaller ratio is 100/300, so 150 rows become 50.
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_GT(image.pixelColor(50, 25).green(), 180);
}

}  // namespace
