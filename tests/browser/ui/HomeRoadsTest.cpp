// The home screen's roads into the browser: the albums row opens the albums screen on the albums
// source, the camera-roll row opens the grid on the camera roll at its newest items.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVCollectionsViewController.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVPhotoMapViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"

namespace {

using browsertest::BrowserUiTest;

// Both rows are chosen by calling the home controller's own handlers, with no tap involved, so
// this covers the push each handler makes. Where the rows can be touched is not tested here.
TEST_F(BrowserUiTest, HomeRowsOpenTheAlbumsScreenAndTheCameraRollGrid) {
    addPhotos(12);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    home->didSelectRowAtIndexPath(*home->tableView(), {0, 0});
    settle(0.6);
    auto albums = std::dynamic_pointer_cast<ZOVCollectionsViewController>(navigation->topViewController());
    ASSERT_TRUE(albums);
    EXPECT_EQ(albums->sourceType(), ZOVCollectionsDataSource::kAlbums);
    // Home has to be on top again before the second road; otherwise the grid found below would sit
    // above the albums screen instead of home.
    navigation->popViewController(false);
    settle(0.3);

    // A cell made only to serve as the handler's argument. It is not the row in the table, and the
    // grid must still come up on the whole camera roll.
    auto row = ZOVHomeCameraRollTableViewCell::make(nullptr, nullptr);
    home->didSelectCameraRollTableViewCell(*row);
    settle(0.6);
    auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->assetCollection()->isCameraRoll());
    EXPECT_TRUE(grid->showRecent());
    EXPECT_EQ(grid->collectionView()->numberOfItemsInSection(0), 12);
}

// Every screen the home screen pushes names itself in the navigation bar, the photo map too.
TEST_F(BrowserUiTest, ScreensPushedFromHomeHaveTitles) {
    addPhotos(3);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    const std::pair<std::string, std::string> cases[] = {
        {"a", "Albums"}, {ui::KeyInput::Return, "Camera Roll"}, {"m", "Map"}};
    for (const auto& [key, title] : cases) {
        SCOPED_TRACE(title);
        // Return is the one key of the three sent without a modifier; "a" and "m" go with Command.
        EXPECT_TRUE(window->handleKey(
            key, key == ui::KeyInput::Return ? ui::KeyModifier::None : ui::KeyModifier::Command));
        settle(0.6);
        // Stops here if the key pushed nothing, since the title read next would then be home's
        // own.
        ASSERT_NE(navigation->topViewController(), home);
        EXPECT_EQ(navigation->topViewController()->navigationItem()->title(), title);
        navigation->popViewController(false);
        settle(0.3);
    }
}

// The keys open the same screens, and Command-M the photo map on the camera roll with the strip's items.
TEST_F(BrowserUiTest, HomeKeysOpenTheCameraRollTheAlbumsAndThePhotoMap) {
    addPhotos(6);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    struct Case {
        std::string key;
        unsigned modifiers;
        // Judges the top view controller after the key. A failed cast gives null, which counts as
        // not opened, so a wrong screen fails the check without being dereferenced.
        std::function<bool(const std::shared_ptr<ui::ViewController>&)> opened;
    };
    const Case cases[] = {
        {ui::KeyInput::Return, ui::KeyModifier::None,
         [](const auto& top) {
             auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(top);
             return grid && grid->assetCollection()->isCameraRoll();
         }},
        {"a", ui::KeyModifier::Command,
         [](const auto& top) { return bool(std::dynamic_pointer_cast<ZOVCollectionsViewController>(top)); }},
        {"m", ui::KeyModifier::Command,
         [](const auto& top) {
             auto map = std::dynamic_pointer_cast<ZOVPhotoMapViewController>(top);
             // The map's collection may be null, so it is tested before it is asked whether it is
             // the camera roll.
             return map && map->assetCollection() && map->assetCollection()->isCameraRoll();
         }},
    };
    for (const auto& test : cases) {
        EXPECT_TRUE(window->handleKey(test.key, test.modifiers)) << test.key;
        settle(0.6);
        EXPECT_TRUE(test.opened(navigation->topViewController())) << test.key;
        navigation->popViewController(false);
        settle(0.3);
        // One pop must reach home, which shows that the key pushed exactly one screen and lets the
        // next key start from home.
        EXPECT_EQ(navigation->topViewController(), home) << test.key;
    }
    // Asserted first because a missing button and a null front item would compare equal on the
    // next line.
    ASSERT_TRUE(home->mapBarButtonItem());
    EXPECT_EQ(home->navigationItem()->rightBarButtonItems().front(), home->mapBarButtonItem());
}

}  // namespace
