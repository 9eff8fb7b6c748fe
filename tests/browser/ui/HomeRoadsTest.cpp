// The home screen's roads into the browser: the albums row opens the albums screen on the albums
// source, the camera-roll row opens the grid on the camera roll at its newest items.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVCollectionsViewController.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"

namespace {

using browsertest::BrowserUiTest;

TEST_F(BrowserUiTest, HomeRowsOpenTheAlbumsScreenAndTheCameraRollGrid) {
    addPhotos(12);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    home->didSelectRowAtIndexPath(*home->tableView(), {0, 0});
    settle(0.6);
    auto albums = std::dynamic_pointer_cast<ZOVCollectionsViewController>(navigation->topViewController());
    ASSERT_TRUE(albums);
    EXPECT_EQ(albums->sourceType(), ZOVCollectionsDataSource::kAlbums);
    navigation->popViewController(false);
    settle(0.3);

    auto row = ZOVHomeCameraRollTableViewCell::make(nullptr, nullptr);
    home->didSelectCameraRollTableViewCell(*row);
    settle(0.6);
    auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->assetCollection()->isCameraRoll());
    EXPECT_TRUE(grid->showRecent());
    EXPECT_EQ(grid->collectionView()->numberOfItemsInSection(0), 12);
}

}  // namespace
