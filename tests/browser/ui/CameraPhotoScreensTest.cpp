// What a new user meets first with photos from a camera: their places on the photo map and a grid
// whose selection shows. Pictures go to $PIXQUA_SNAPSHOT_DIR/ux.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVPhotoMapViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "support/CameraPhotoFixture.h"

namespace {

using browsertest::BrowserUiTest;

// Runs the map and grid screens over a library filled by each test, then checks both what the
// screens report and the pixels they draw. The map test gets its JPEGs through importCameraPhoto,
// while addPhotos supplies plain coloured pictures. Each test shows its screen, lets the run loop
// and the fake clock move on with waitFor or settle, and only then reads cells or annotations.
// picture renders the window and pixel samples the result in window points, so rectangles must be
// converted to window coordinates first.
class CameraPhotoScreensTest : public BrowserUiTest {
public:
    // Imports a camera JPEG as the application's import does (the file by path).
    std::string importCameraPhoto(const testsupport::CameraPhoto& photo) {
        // The counter is shared with addPhotos, so names never collide within a test: the map test
        // writes IMG_0.JPG, IMG_1.JPG and then source-2.png.
        auto path = (scopedHome.path() / ("IMG_" + std::to_string(sources++) + ".JPG")).string();
        EXPECT_TRUE(testsupport::writeCameraJPEG(path, photo));
        std::string identifier;
        // The identifier is taken from the placeholder inside the change block, which has run by
        // the time the waiting call returns.
        EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
            identifier = changes.creationRequestForAssetFromImageAtFileURL(path)
                             .placeholderForCreatedAsset()
                             .localIdentifier;
        }));
        base::RunLoop::drain();
        return identifier;
    }
    // Returns the rendering even when no snapshot folder is set, so pixel checks do not depend on
    // it. A repeated name overwrites the earlier file.
    ui::Image picture(const std::string& name) {
        window->layoutIfNeeded();
        ui::Image rendered = window->render();
        if (auto folder = testsupport::snapshotDir(); !folder.empty()) {
            std::filesystem::create_directories(folder / "ux");
            rendered.writePNG((folder / "ux" / (name + ".png")).string());
        }
        return rendered;
    }
    // Scales points to pixels and truncates: at scale 2, point (10.5, 7) reads pixel (21, 14).
    static QColor pixel(const ui::Image& image, base::Point point) {
        return image.qimage().pixelColor(int(point.x * image.scale()), int(point.y * image.scale()));
    }
};

TEST_F(CameraPhotoScreensTest, ImportedCameraPhotosArePinnedOnThePhotoMapWhereTheyWereTaken) {
    testsupport::CameraPhoto paris;
    paris.colour = QColor(250, 40, 200);
    testsupport::CameraPhoto sydney;
    sydney.latitude = -33.8688;
    sydney.longitude = 151.2093;
    sydney.colour = QColor(250, 40, 200);
    importCameraPhoto(paris);
    importCameraPhoto(sydney);
    addPhotos(2);  // without a place: no pin

    auto map = std::make_shared<ZOVPhotoMapViewController>();
    map->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    show(map);
    // Four photos are in the library, so exactly two annotations also shows that the unplaced ones
    // add none. The indexing of pinned below relies on this count.
    ASSERT_TRUE(waitFor([&] { return map->allAnnotationsMapView()->annotations().size() == 2; }));
    std::vector<maps::Coordinate> pinned;
    for (const auto& annotation : map->allAnnotationsMapView()->annotations())
        pinned.push_back(annotation->coordinate());
    // Sorting by latitude makes the checks independent of annotation order; Sydney, in the south,
    // comes first.
    std::sort(pinned.begin(), pinned.end(), [](auto& a, auto& b) { return a.latitude < b.latitude; });
    EXPECT_NEAR(pinned[0].latitude, -33.8688, 1e-6);
    EXPECT_NEAR(pinned[0].longitude, 151.2093, 1e-6);
    EXPECT_NEAR(pinned[1].latitude, 48.8566, 1e-6);
    EXPECT_NEAR(pinned[1].longitude, -2.3522, 1e-6);

    // The pins are drawn: a shown annotation's view holds the photo's colour on screen (its picture is
    // read on a worker, so the window is read until it comes).
    ASSERT_TRUE(waitFor([&] { return !map->mapView()->annotations().empty(); }));
    // Renders the window anew on each call, so polling it sees pictures that arrive late.
    const auto pinsDrawn = [&] {
        ui::Image rendered = picture("photo-map-pins");
        int drawn = 0;
        for (const auto& annotation : map->mapView()->annotations()) {
            auto view = map->mapView()->viewForAnnotation(annotation.get());
            if (!view) continue;
            // Converting to a null view gives window coordinates, the space that pixel expects.
            base::Rect frame = view->convertRectToView(view->bounds(), nullptr);
            bool found = false;
            for (double y = frame.minY(); y < frame.maxY() && !found; y += 2)
                for (double x = frame.minX(); x < frame.maxX() && !found; x += 2) {
                    QColor colour = pixel(rendered, {x, y});
                    // The photos' (250, 40, 200) passes with a margin for JPEG and scaling
                    // changes. The addPhotos default (200, 120, 40) fails, as does a point outside
                    // the image, which Qt reads as an invalid colour with zero components.
                    found = colour.red() > 200 && colour.green() < 90 && colour.blue() > 160;
                }
            drawn += found;
        }
        return drawn;
    };
    EXPECT_TRUE(waitFor([&] { return pinsDrawn() >= 1; })) << "no pin shows its photo";
}

TEST_F(CameraPhotoScreensTest, ASelectedThumbnailLooksSelectedAndTheTitleCountsTheSelection) {
    // Every photo is the same flat grey, so a difference between two cells cannot come from their
    // pictures.
    addPhotos(80, QColor(120, 120, 120));
    auto grid = std::make_shared<ZOVThumbnailsViewController>();
    grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    show(grid);
    auto collection = grid->collectionView();
    // An empty grid does not satisfy the wait, and one visible cell without its image prolongs it.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& shown : collection->visibleCells())
            if (std::static_pointer_cast<ZOVThumbnailCollectionViewCell>(shown)->image().isNull())
                return false;
        return !collection->visibleCells().empty();
    }));
    grid->selectAction();
    settle(0.5);
    // An item without a cell gives an empty rectangle, which the width assertion below catches for
    // the first item.
    auto cellRect = [&](int item) {
        auto cell = collection->cellForItemAtIndexPath(ui::IndexPath{0, item});
        return cell ? cell->convertRectToView(cell->bounds(), nullptr) : base::Rect{};
    };
    base::Rect first = cellRect(76), second = cellRect(77);  // the grid opens at the newest
    ASSERT_GT(first.size.width, 0);
    window->tap(first.center());
    settle(1.0);
    EXPECT_EQ(grid->navigationItem()->title(), "1 Item Selected");
    window->tap(second.center());
    settle(1.0);
    EXPECT_EQ(grid->navigationItem()->title(), "2 Items Selected");
    // The second tap on item 77 deselects it, leaving 76 selected and 77 plain for the comparison
    // that follows.
    window->tap(second.center());
    settle(1.0);
    EXPECT_EQ(grid->navigationItem()->title(), "1 Item Selected");

    ui::Image rendered = picture("grid-selection");
    // Same photo, same place in its cell: the selected cell differs, the unselected one is the photo.
    int differing = 0, samples = 0;
    for (double dy = 0; dy < first.size.height; dy += 1)
        for (double dx = 0; dx < first.size.width; dx += 1) {
            QColor selected = pixel(rendered, {first.minX() + dx, first.minY() + dy});
            QColor plain = pixel(rendered, {second.minX() + dx, second.minY() + dy});
            ++samples;
            differing += selected != plain;
        }
    // More than two percent of the samples must differ: a cell of 100 by 100 points gives 10000
    // samples and needs over 200.
    EXPECT_GT(differing, samples / 50) << "a selected cell looks like an unselected one";
    // The deselected cell must be back to its plain grey, with no tint left at its centre.
    QColor middle = pixel(rendered, second.center());
    EXPECT_NEAR(middle.red(), 120, 8);
    EXPECT_NEAR(middle.green(), 120, 8);

    // Cells that come into view already selected (after Select All and a scroll) show the mark too,
    // in their bottom-right corner.
    grid->selectAllAction();
    EXPECT_EQ(grid->navigationItem()->title(), "80 Items Selected");
    collection->scrollToItemAtIndexPath(ui::IndexPath{0, 79}, ui::CollectionViewScrollPosition::Bottom,
                                        false);
    settle(1.0);
    auto last = collection->cellForItemAtIndexPath(ui::IndexPath{0, 79});
    ASSERT_TRUE(last);
    base::Rect lastRect = last->convertRectToView(last->bounds(), nullptr);
    ui::Image scrolled = picture("grid-selection-scrolled");
    // Samples 15 points in from the right and bottom edges: a cell ending at (320, 480) is read at
    // (305, 465).
    QColor mark = pixel(scrolled, {lastRect.maxX() - 4 - 11, lastRect.maxY() - 4 - 11});
    // Grey has equal red and blue, so the bare photo cannot reach this margin; only a clearly blue
    // mark does.
    EXPECT_GT(mark.blue(), mark.red() + 60) << "no selection mark on a cell shown after Select All";
}

}  // namespace
