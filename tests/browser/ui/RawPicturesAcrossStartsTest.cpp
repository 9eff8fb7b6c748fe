// A RAW's file is read once for every screen that shows it (the home strip, the viewer's pictures, the
// grid), and a RAW shown at one start shows at the next at once: the grid's cell, the home strip's and the viewer
// opened from the strip show the picture made at the first start while every develop is held (a
// large RAW's takes seconds; the cell showed only its "DNG" label meanwhile, and the viewer "Loading..."
// over an empty page). The first start showed the RAW's screen picture alone: nothing of it is held in
// this process for a small picture (the pictures in hand keep those up to a thumbnail's side), and the
// develops are held at the decode, so only what was kept across the starts can show.
#include "BrowserUiTestSupport.h"

#include <chrono>
#include <filesystem>

#include "browser/ui/ZOVAssetStripCollectionViewController.h"
#include "browser/ui/ZOVHomeTableViewCells.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "platform/base/File.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/ImageManager.h"
#include "support/HeldDecodes.h"
#include "support/QueueControl.h"
#include "support/WindowGestures.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVPhotoViewController.h"

namespace {

using browsertest::BrowserUiTest;

base::Data rawOfColour(QColor colour, int width, int height) {
    imageio::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = std::uint8_t(colour.red());
            p[1] = std::uint8_t(colour.green());
            p[2] = std::uint8_t(colour.blue());
            p[3] = 255;
        }
    auto destination = imageio::ImageDestination::createWithData(imageio::types::DNG);
    destination->addImage(bitmap, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
    return destination->finalize() ? destination->data() : base::Data();
}

QColor middleOf(const ui::Image& image) {
    const QImage pixels = image.qimage();
    return pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6;
}

class RawPicturesAcrossStartsTest : public BrowserUiTest {
public:
    std::shared_ptr<ZOVThumbnailCollectionViewCell> stripCell(ZOVHomeViewController& home) {
        auto strip = home.cameraRollCell() ? home.cameraRollCell()->stripViewController() : nullptr;
        auto item = asset(rawItem);
        return strip && item && item->phAsset() ? std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
                                                      strip->thumbnailViewForAsset(*item->phAsset()))
                                                : nullptr;
    }
    std::shared_ptr<ZOVThumbnailCollectionViewCell> gridCell(ZOVThumbnailsViewController& grid) {
        auto path = grid.dataManager()->indexPathForAsset(*asset(rawItem));
        return path ? std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
                          grid.collectionView()->cellForItemAtIndexPath(*path))
                    : nullptr;
    }
    // Presses the cell where it is drawn: the viewer it opens over the home screen, once it shows a page.
    std::shared_ptr<ZOVAssetPageViewController> openFromTheStrip(const std::shared_ptr<ZOVThumbnailCollectionViewCell>& cell) {
        window->layoutIfNeeded();
        if (!testsupport::tapWhereDrawn(*window, cell)) return nullptr;
        std::shared_ptr<ZOVAssetPageViewController> viewer;
        const bool opened = waitFor([&] {
            viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
            return viewer && viewer->currentPhotoPage();
        });
        return opened ? viewer : nullptr;
    }
    void addRaw(int width, int height) {
        const base::Data raw = rawOfColour(QColor(71, 163, 97), width, height);
        ASSERT_FALSE(raw.empty());
        auto developed = imageio::RawFilter::defaultRendering(raw.data(), raw.size(), true);
        ASSERT_TRUE(developed);
        const std::uint8_t* middle = developed->pixel(developed->width / 2, developed->height / 2);
        expected = QColor(middle[0], middle[1], middle[2]);
        const auto path = scopedHome.path() / "shot.dng";
        ASSERT_TRUE(base::File::write(path.string(), raw, {}));
        auto applied = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(photos::ResourceType::Photo, path.string(), {});
            request.setCreationDate(base::Date{2.0e6});
            rawItem = request.placeholderForCreatedAsset().localIdentifier;
        });
        ASSERT_TRUE(applied);
    }

    // A library of a photo and a RAW (the newer), whose screen picture a first start showed.
    void SetUp() override {
        BrowserUiTest::SetUp();
        addPhotos(1, QColor(220, 30, 30));
        addRaw(1400, 1050);
        if (HasFatalFailure()) return;
        // The viewer's screen picture, as the first start showed it: larger than any picture kept in hand.
        auto item = library->fetchAssetsWithLocalIdentifiers({rawItem}).firstObject();
        ASSERT_TRUE(item);
        photos::ImageRequestOptions options;
        options.deliveryMode = photos::ImageRequestDeliveryMode::FastFormat;
        options.synchronous = true;
        ui::Image shown;
        photos::ImageManager::defaultManager().requestImageForAsset(
            *item, {2048, 2048}, photos::ImageContentMode::AspectFit, options,
            [&](const ui::Image& image, const base::Dictionary&) { shown = image; });
        ASSERT_FALSE(shown.isNull());
        ASSERT_GT(shown.qimage().width(), 640);
        ASSERT_FALSE(photos::ImageManager::pictureInHand(*item));
    }
    std::string rawItem;
    QColor expected;
};

class RawReadsTest : public RawPicturesAcrossStartsTest {
protected:
    void SetUp() override { BrowserUiTest::SetUp(); }
};

// The strip's picture, the viewer opened from it (its screen picture, the one behind the page, the
// thumbnails it prepares) and the grid's cell: the file is read once for them all (the item's file was
// written an hour before: one changed within the last moments is read again by each reader).
TEST_F(RawReadsTest, ARawShownInTheStripTheViewerAndTheGridIsReadOnce) {
    addPhotos(2, QColor(220, 30, 30));
    addRaw(2400, 1800);
    ASSERT_FALSE(HasFatalFailure());
    auto item = asset(rawItem);
    ASSERT_TRUE(item && item->phAsset());
    auto stored = library->fileForVersion(*item->phAsset(), photos::ImageRequestVersion::Original);
    ASSERT_TRUE(stored);
    std::filesystem::last_write_time(*stored, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    base::File::ReadTally tally(*stored);
    ASSERT_GT(tally.fileSize(), 0u);

    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    auto cell = stripCell(*home);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(waitFor([&] { return !cell->image().isNull(); }));
    auto viewer = openFromTheStrip(cell);
    ASSERT_TRUE(viewer);
    auto page = viewer->currentPhotoPage();
    const auto prepared = [&] {
        return viewer->imageManager().imageForAsset(*item, viewer->cachedImageSize(), photos::ImageContentMode::AspectFit);
    };
    EXPECT_TRUE(waitFor([&] {
        return page->loadedScreenResolutionImage() && !page->backgroundImage().isNull() && !prepared().isNull();
    }));

    auto grid = std::make_shared<ZOVThumbnailsViewController>();
    grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    show(grid);
    settle(0.3);
    auto shown = gridCell(*grid);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(waitFor([&] { return !shown->image().isNull(); }));

    testsupport::drainGlobalQueues();
    base::RunLoop::drain();
    const double reads = double(tally.bytes()) / double(tally.fileSize());
    EXPECT_LT(reads, 1.5) << "the file was read " << reads << " times over";
    window->setRootViewController(nullptr);
    navigation.reset();
    base::RunLoop::drain();
}

// The grid's cell and the home strip's, with every develop held.
TEST_F(RawPicturesAcrossStartsTest, TheGridAndTheStripShowTheRawsPictureBeforeAnyDevelop) {
    struct Screen {
        const char* name;
        std::function<std::shared_ptr<ZOVThumbnailCollectionViewCell>(RawPicturesAcrossStartsTest&)> show;
    };
    const Screen screens[] = {
        {"the grid",
         [](RawPicturesAcrossStartsTest& test) -> std::shared_ptr<ZOVThumbnailCollectionViewCell> {
             auto grid = std::make_shared<ZOVThumbnailsViewController>();
             grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
             test.show(grid);
             test.settle(0.3);
             return test.gridCell(*grid);
         }},
        {"the home strip",
         [](RawPicturesAcrossStartsTest& test) -> std::shared_ptr<ZOVThumbnailCollectionViewCell> {
             auto home = std::make_shared<ZOVHomeViewController>();
             test.show(home);
             test.settle(0.6);
             return test.stripCell(*home);
         }},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        testsupport::HeldDecodes decodes;
        auto cell = screen.show(*this);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(waitFor([&] { return !cell->image().isNull(); })) << "the cell shows no picture";
        if (!cell->image().isNull()) {
            EXPECT_TRUE(near(middleOf(cell->image()), expected));
        }
        EXPECT_EQ(decodes.onMain(), 0);
        window->setRootViewController(nullptr);
        navigation.reset();
        base::RunLoop::drain();
    }
}

// The viewer opened from the strip shows the photo under "Loading..." while its screen picture is held.
TEST_F(RawPicturesAcrossStartsTest, TheViewerOpenedFromTheStripShowsTheRawsPictureWhileItLoads) {
    testsupport::HeldDecodes decodes;
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    auto cell = stripCell(*home);
    ASSERT_TRUE(cell);
    auto viewer = openFromTheStrip(cell);
    ASSERT_TRUE(viewer);
    auto page = viewer->currentPhotoPage();
    EXPECT_TRUE(waitFor([&] { return !page->image().isNull(); })) << "no picture under \"Loading...\"";
    if (!page->image().isNull()) {
        EXPECT_TRUE(near(middleOf(page->image()), expected));
    }
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->loadedScreenResolutionImage());
    EXPECT_GT(decodes.held(), 0);
    EXPECT_EQ(decodes.onMain(), 0);
    decodes.letGo();
    EXPECT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    window->setRootViewController(nullptr);
    navigation.reset();
    base::RunLoop::drain();
}

}  // namespace
