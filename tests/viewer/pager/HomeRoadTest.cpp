// The home screen's road into the viewer: a strip thumbnail opens the viewer on the camera roll at that
// item, with a zoom out of the thumbnail, and the pop zooms back into the strip.
#include "ViewerFixture.h"

#include "browser/ui/ZOVHomeViewController.h"

namespace viewertest {
namespace {

TEST_F(ViewerTest, AStripThumbnailOpensTheViewerAtItsItemWithAZoom) {
    std::string first = addPhoto(Qt::red, 1000);
    std::string second = addPhoto(Qt::blue, 2000);
    window = std::make_shared<ui::Window>();
    auto home = std::make_shared<ZOVHomeViewController>();
    navigation = ui::NavigationController::withRoot(home);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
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
    EXPECT_FALSE(in->photo().isNull());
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

}  // namespace
}  // namespace viewertest
