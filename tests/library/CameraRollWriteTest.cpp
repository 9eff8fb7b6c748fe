// Writing an image with its metadata as a new camera-roll item: names, formats, albums, orientation and
// failures.
#include <QImage>

#include <future>

#include "library/core/ImageMetadata.h"
#include "library/core/UIImageSave.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace photos;
namespace keys = imageio::keys;

namespace {

// The outcome of one write, as run hands it back. A write that succeeds fills asset and leaves
// error empty, one that fails does the reverse, and a wait that times out returns both empty, so
// the tests' assertions on either member still fail.
struct Written {
    std::optional<base::Error> error;
    AssetPtr asset;
};

// Runs one write and waits for its completion (called on the library's queue).
Written run(const std::function<void(PHPhotoLibraryExtensions::Completion)>& write) {
    // The promise is shared because std::function needs a callable it can copy and a promise can
    // only be moved. The closure's own share also keeps it alive for a completion that arrives
    // after the wait below has given up.
    auto promise = std::make_shared<std::promise<Written>>();
    auto future = promise->get_future();
    write([promise](std::optional<base::Error> error, AssetPtr asset) {
        promise->set_value({std::move(error), std::move(asset)});
    });
    // The limit turns a completion that never comes into a failure instead of a hang. ADD_FAILURE
    // is used because the ASSERT macros cannot stand in a function that returns a value.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "timed out";
        return {};
    }
    return future.get();
}

// 40 x 20 stored pixels, red on the left half and blue on the right, shown turned (orientation Right).
ui::Image sidewaysImage() {
    QImage pixels(40, 20, QImage::Format_RGB32);
    // Blue fills the whole image first; the loop then overwrites columns 0 to 19 with red, which
    // leaves 20 to 39 blue.
    pixels.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) pixels.setPixel(x, y, qRgb(255, 0, 0));
    // The orientation is only attached here and the pixels stay 40 x 20. Turned right, the stored
    // left edge becomes the top, so the image shows 20 wide and 40 high with red above blue.
    return ui::Image(pixels, 1, ui::ImageOrientation::Right);
}

class CameraRollWriteTest : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so the scoped home is in place when the shared
    // library is first asked for. The file names and absolute asset counts expected below need a
    // library that starts without items.
    void SetUp() override { library = PhotoLibrary::shared(); }

    testsupport::ScopedHome home;
    std::shared_ptr<PhotoLibrary> library;
};

TEST_F(CameraRollWriteTest, ImagesBecomeNumberedItemsCarryingTheirMetadata) {
    ui::Image image = sidewaysImage();
    const base::Date taken = base::Date::fromUnixTime(1700000000.5);
    // Each step returns a new value that feeds the next: an empty value gains the date, then the
    // orientation, the stored size of 40 x 20 and the software tag.
    base::Value metadata = ImageMetadata::metadataWithModifiedTimeStamp(base::Value(), taken);
    metadata = ImageMetadata::metadataWithModifiedImageOrientation(
        metadata, ImageMetadata::ImageOrientationRight, 40, 20, ImageMetadata::kSoftwareTag, std::nullopt);

    // One write and what its file must hold. The rows share one library, so the numbers in the
    // file names follow the row order: moving or inserting a row changes the names expected after
    // it.
    struct Case {
        const char* name;
        std::optional<std::string> format;
        std::optional<double> amount;
        bool withMetadata;
        std::optional<std::string> album;
        const char* filename;
        int storedWidth, storedHeight;  // the file's pixels
        std::int64_t orientation;       // the file's orientation entry (1 when it carries none)
    };
    const Case cases[] = {
        // The dictionary's orientation tells readers how to turn the stored pixels.
        {"metadata only", std::nullopt, std::nullopt, true, std::nullopt, "IMG_0001.JPG", 40, 20, 6},
        {"TIFF into an album", std::string(imageio::types::TIFF), std::nullopt, true, std::string("Fusion"),
         "IMG_0002.TIF", 40, 20, 6},
        // Without a dictionary nothing would tell readers to turn them: the pixels are written upright.
        {"no metadata", std::nullopt, 0.5, false, std::string("Fusion"), "IMG_0003.JPG", 20, 40, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Written written;
        // Only the first row has metadata and nothing else, so it alone takes the short entry
        // point. The others go through the call with format, amount and album, where the last row
        // passes an empty value in place of the metadata.
        if (!test.format && !test.amount && test.withMetadata && !test.album)
            written = run([&](auto completion) {
                UIImageSave::writeToCameraRollWithMetadata(image, metadata, completion);
            });
        else
            written = run([&](auto completion) {
                UIImageSave::writeToCameraRollWithFormat(image, test.format, test.amount,
                                                         test.withMetadata ? metadata : base::Value(),
                                                         test.album, completion);
            });
        // The error is read for the message only when the check fails, so it is present then. A
        // fatal check is needed before the asset is dereferenced below.
        ASSERT_FALSE(written.error) << written.error->localizedDescription;
        ASSERT_TRUE(written.asset);
        auto resources = AssetResource::assetResourcesForAsset(*written.asset);
        ASSERT_EQ(resources.size(), 1u);
        EXPECT_EQ(resources[0].originalFilename(), test.filename);
        // The expectations are checked against the metadata read back from the written file, not
        // against the dictionary passed in.
        base::Value stored = ImageMetadata::metadataForImageURL(resources[0].filePath());
        EXPECT_EQ(stored[keys::PixelWidth].toInt(), test.storedWidth);
        EXPECT_EQ(stored[keys::PixelHeight].toInt(), test.storedHeight);
        EXPECT_EQ(stored[keys::Orientation].toInt(1), test.orientation);
        if (test.withMetadata) {
            // The date is compared with the string the same formatter makes of the original date,
            // so the test spells out no time zone or format.
            EXPECT_EQ(stored[keys::TIFFDictionary][keys::TIFFSoftware], base::Value("Pixqua Pro"));
            EXPECT_EQ(stored[keys::ExifDictionary][keys::ExifDateTimeOriginal],
                      base::Value(ImageMetadata::stringFromDate(taken)));
        }
        // Shown as the image shows itself: 20 wide, 40 high, red on top.
        auto source = imageio::ImageSource::createWithURL(resources[0].filePath());
        ASSERT_TRUE(source);
        auto decoded = (*source)->imageAtIndex(0);
        ASSERT_TRUE(decoded);
        // The decoded bitmap is expected in stored order and is turned here by the file's own
        // entry. Orientation 6 turns 40 x 20 into 20 x 40; the upright file is 20 x 40 already and
        // 1 leaves it so. Each row must therefore end in the same picture.
        imageio::Bitmap shown = imageio::applyOrientation(*decoded, int(stored[keys::Orientation].toInt(1)));
        ASSERT_EQ(shown.width, 20);
        ASSERT_EQ(shown.height, 40);
        // Row 5 lies in the upper half and row 35 in the lower, both well away from the colour
        // edge at 20. Asking for more than 200 instead of exactly 255 leaves room for JPEG loss.
        EXPECT_GT(shown.pixel(10, 5)[0], 200);
        EXPECT_GT(shown.pixel(10, 35)[2], 200);
    }

    FetchOptions byTitle;
    byTitle.predicate = Predicate::format("localizedTitle == %@", {"Fusion"});
    auto albums = library->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                         AssetCollectionSubtype::AlbumRegular, byTitle);
    // Two writes named the album, yet only one may exist: the second must reuse what the first
    // created. The album then holds two items while the library holds three.
    ASSERT_EQ(albums.count(), 1u);
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*albums.firstObject()).count(), 2u);
    EXPECT_EQ(library->fetchAssets().count(), 3u);
}

TEST_F(CameraRollWriteTest, FailuresAreReportedAsErrors) {
    struct Case {
        const char* name;
        ui::Image image;
        std::optional<std::string> format;
        std::int64_t code;
    };
    // Each row has a single thing wrong: the first lacks an image but names no format, the second
    // has a valid image with an unknown type. The metadata and the album are the same for both.
    const Case cases[] = {
        {"no image", ui::Image(), std::nullopt, PHPhotoLibraryExtensions::kErrorNoImage},
        {"unknown format", sidewaysImage(), std::string("com.example.none"),
         PHPhotoLibraryExtensions::kErrorUnknownType},
    };
    base::Value metadata = ImageMetadata::metadataWithModifiedSoftwareTag(base::Value(), "Pixqua Pro");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Written written = run([&](auto completion) {
            UIImageSave::writeToCameraRollWithFormat(test.image, test.format, std::nullopt, metadata,
                                                     std::string("Fusion"), completion);
        });
        EXPECT_FALSE(written.asset);
        // This check is fatal because the error is dereferenced next.
        ASSERT_TRUE(written.error);
        EXPECT_EQ(written.error->domain, PHPhotoLibraryExtensions::kErrorDomain);
        EXPECT_EQ(written.error->code, test.code);
    }
    // Checked after both failures: neither may leave an item behind in the library.
    EXPECT_EQ(library->fetchAssets().count(), 0u);
}

}  // namespace
