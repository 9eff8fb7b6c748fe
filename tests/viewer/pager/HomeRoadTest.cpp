// The home screen's road into the viewer: a strip thumbnail opens the viewer on the camera roll at that
// item, with a zoom out of the thumbnail, and the pop zooms back into the strip.
#include "ViewerFixture.h"

#include "browser/ui/ZOVHomeViewController.h"
#include "platform/ui/ImageView.h"
#include "support/HeldDecodes.h"
#include "support/ShownControls.h"
#include "support/StalePaint.h"

namespace viewertest {
namespace {

// A strip thumbnail on the home screen showing a picture of one colour at a pixel size.
std::shared_ptr<ui::ImageView> stripThumbnail(ZOVHomeViewController& home, QSize size, QColor colour) {
    QImage shownPixels(size, QImage::Format_RGB32);
    shownPixels.fill(colour);
    auto thumbnail = std::make_shared<ui::ImageView>(ui::Image(shownPixels));
    thumbnail->setFrame({20, 500, 50, 50});
    home.view()->addSubview(thumbnail);
    return thumbnail;
}

TEST_F(ViewerTest, AStripThumbnailOpensTheViewerAtItsItemWithAZoom) {
    std::string first = addPhoto(Qt::red, 1000);
    std::string second = addPhoto(Qt::blue, 2000);
    auto home = showHome();
    auto cell = ZOVHomeCameraRollTableViewCell::make();
    auto thumbnail = std::make_shared<ui::View>(base::Rect{20, 500, 50, 50});
    home->view()->addSubview(thumbnail);

    home->cameraRollTableViewCellDidSelectAsset(*cell, second, thumbnail);
    settleFor(0.1);
    viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(currentIdentifier(), second);
    EXPECT_TRUE(viewer->assetCollection()->isCameraRoll());

    // The push from the strip zooms from the (square) thumbnail into the page's fitted photo.
    auto in = std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(home->zoomAnimatorForPushTo(viewer));
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->fromViewIsCropped());
    EXPECT_FALSE(in->toViewIsCropped());
    // A thumbnail that shows no picture: the item's, read on a worker, comes to the flight.
    ASSERT_TRUE(waitFor([&] { return !in->photo().isNull(); }));
    EXPECT_EQ(in->photo().qimage().pixelColor(1, 1).blue(), 255);
    auto out = std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(home->zoomAnimatorForPopFrom(viewer));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->toViewIsCropped());
    // Other screens get the standard transitions.
    EXPECT_FALSE(home->zoomAnimatorForPushTo(std::make_shared<ui::ViewController>()));

    // An identifier whose item is gone still opens the viewer, on the first item.
    navigation->popViewController(false);
    settleFor(0.5);
    home->cameraRollTableViewCellDidSelectAsset(*cell, "gone/L0/001", thumbnail);
    settleFor(0.1);
    viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(currentIdentifier(), first);
}

// The home strip's zoom into the viewer and back while every decode is held: the flight in takes the
// picture the strip shows, the flight back the page's or the strip's, and one that shows none is read on
// a worker; no decode is asked of the main thread, for the flights or for the page's first picture.
TEST_F(ViewerTest, TheStripsZoomsIntoTheViewerAndBackDecodeNothingOnTheMainThread) {
    std::string item = addPhoto(Qt::blue, 1000);
    auto home = showHome();
    auto cell = ZOVHomeCameraRollTableViewCell::make();
    auto thumbnail = stripThumbnail(*home, {50, 50}, Qt::blue);

    testsupport::HeldDecodes decodes;
    home->cameraRollTableViewCellDidSelectAsset(*cell, item, thumbnail);
    settleFor(0.1);
    viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    auto in = std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(home->zoomAnimatorForPushTo(viewer));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->photo().qimage().cacheKey(), thumbnail->image().qimage().cacheKey())
        << "not the strip's picture";
    auto out =
        std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(home->zoomAnimatorForPopFrom(viewer));
    ASSERT_TRUE(out);
    EXPECT_TRUE(waitFor([&] { return decodes.held() > 0; }));  // the page's picture, and the flight's back
    EXPECT_EQ(decodes.onMain(), 0);

    // Let go, the picture read for the flight back comes to it.
    decodes.letGo();
    EXPECT_TRUE(waitFor([&] { return !out->photo().isNull(); }));
    EXPECT_EQ(out->photo().qimage().pixelColor(1, 1).blue(), 255);
    EXPECT_EQ(decodes.onMain(), 0);
}

// A RAW opened from the home strip, every decode held (its own pictures are develops of seconds): its page
// shows the strip's picture of it at once, until its own comes. A strip picture of another shape than the
// photo's (a square crop) is not taken: the page shows one of its own shape made before, or waits for its
// own.
TEST_F(ViewerTest, ARawOpenedFromTheStripShowsTheStripsPictureUntilItsOwnComes) {
    std::string item = addRaw(QColor(40, 200, 60), 1000);  // 96 x 64
    auto home = showHome();
    auto cell = ZOVHomeCameraRollTableViewCell::make();
    const std::pair<const char*, QSize> cases[] = {{"the whole photo", {48, 32}},
                                                   {"a square crop", {32, 32}}};
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        const bool whole = size.width() != size.height();
        auto thumbnail = stripThumbnail(*home, size, QColor(40, 200, 60));
        {
            testsupport::HeldDecodes decodes;
            home->cameraRollTableViewCellDidSelectAsset(*cell, item, thumbnail);
            settleFor(0.1);
            viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
            ASSERT_TRUE(viewer);
            auto page = viewer->currentPhotoPage();
            ASSERT_TRUE(page);
            ASSERT_TRUE(waitFor([&] { return decodes.held() > 0; }));  // its own, on their way
            if (whole) {
                EXPECT_EQ(page->image().qimage().cacheKey(), thumbnail->image().qimage().cacheKey())
                    << "not the strip's picture";
            } else {
                // The first case made pictures of the photo's own: one of them may stand for it, never the
                // crop.
                const QImage shown = page->image().qimage();
                EXPECT_NE(shown.cacheKey(), thumbnail->image().qimage().cacheKey())
                    << "the crop stands for the photo";
                if (!shown.isNull()) {
                    EXPECT_EQ(shown.width() * 64, shown.height() * 96) << "not of the photo's shape";
                }
            }
            EXPECT_EQ(decodes.onMain(), 0);
        }
        auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
        EXPECT_NE(page->image().qimage().cacheKey(), thumbnail->image().qimage().cacheKey());
        navigation->popViewController(false);
        thumbnail->removeFromSuperview();
        settleFor(0.5);
    }
}

// Full-screen mode hides the navigation controller's bars: leaving the viewer in it (after a zoom by
// Return or a double click, or a click on the photo), the home screen comes back with its bar, its info
// and map buttons drawn and answering, and no paint of the viewer left on the window. The viewer opened
// from the strip (pushed with its zoom) or as the camera's thumbnail opens it (pushed at once while the
// camera, presented over home, goes).
TEST_F(ViewerTest, LeavingTheViewerInFullScreenModeLeavesHomeWithItsBars) {
    std::string item = addPhoto(Qt::red, 1000, 640, 480);
    enum class Opened { Strip, CameraThumbnail };
    enum class FullScreen { ReturnKey, DoubleClick, Click };
    const struct {
        const char* name;
        Opened opened;
        FullScreen fullScreen;
        const char* key;
        unsigned modifiers;
    } roads[] = {
        {"strip, Return, Escape", Opened::Strip, FullScreen::ReturnKey, ui::KeyInput::Escape,
         ui::KeyModifier::None},
        {"strip, double click, Command-[", Opened::Strip, FullScreen::DoubleClick, "[",
         ui::KeyModifier::Command},
        {"strip, click, Escape", Opened::Strip, FullScreen::Click, ui::KeyInput::Escape,
         ui::KeyModifier::None},
        {"camera, Return, Escape", Opened::CameraThumbnail, FullScreen::ReturnKey, ui::KeyInput::Escape,
         ui::KeyModifier::None},
        {"camera, double click, Escape", Opened::CameraThumbnail, FullScreen::DoubleClick,
         ui::KeyInput::Escape, ui::KeyModifier::None},
        {"camera, click, Command-[", Opened::CameraThumbnail, FullScreen::Click, "[",
         ui::KeyModifier::Command},
    };
    auto home = showHome();
    settleFor(0.5);
    auto cell = ZOVHomeCameraRollTableViewCell::make();
    auto thumbnail = std::make_shared<ui::View>(base::Rect{20, 500, 50, 50});
    home->view()->addSubview(thumbnail);
    // Frames drawn while the screens move, each taking time.
    auto framesFor = [&](double seconds) { testsupport::drawFramesWhileBusy(*window, clock, seconds, 0.1); };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.opened == Opened::Strip) {
            home->cameraRollTableViewCellDidSelectAsset(*cell, item, thumbnail);
        } else {
            auto camera = std::make_shared<ui::ViewController>();
            camera->view()->setBackgroundColor(ui::Color::black());
            navigation->presentViewController(camera, true);
            settleFor(0.6);
            viewer = std::make_shared<ZOVAssetPageViewController>();
            viewer->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
            viewer->setStartingAsset(ZOVAsset::assetWithPersistentIdentifier(item));
            navigation->pushViewController(viewer, false);
            camera->dismissViewController(true);
        }
        framesFor(0.8);
        viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(waitFor([&] {
            auto page = viewer->currentPhotoPage();
            return page && page->loadedScreenResolutionImage();
        }));
        const base::Point photo{187, 400};
        if (road.fullScreen == FullScreen::ReturnKey) {
            ASSERT_TRUE(window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None));
        } else {
            window->mousePressed(photo);
            window->mouseReleased(photo);
            if (road.fullScreen == FullScreen::DoubleClick) {
                clock.advance(0.08);
                window->mousePressed(photo);
                window->mouseReleased(photo);
            }
        }
        framesFor(0.8);
        ASSERT_TRUE(viewer->fullScreenMode());
        ASSERT_TRUE(navigation->isNavigationBarHidden());

        ASSERT_TRUE(window->handleKey(road.key, road.modifiers));
        framesFor(1.0);
        ASSERT_EQ(navigation->topViewController(), home);
        EXPECT_FALSE(navigation->isNavigationBarHidden());
        EXPECT_TRUE(home->infoButton()->window() && !navigation->navigationBar()->isHidden());
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
        EXPECT_TRUE(testsupport::shownMatchesAFreshDraw(*window));
        navigation->setNavigationBarHidden(false);
        settleFor(0.3);
    }
}

}  // namespace
}  // namespace viewertest
