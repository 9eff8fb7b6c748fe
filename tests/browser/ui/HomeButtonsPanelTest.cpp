// The home screen's buttons panel under the table in regular height, its swap for the three bar items
// (map, edit, camera) in compact height and back, the roads its buttons and the camera item open, and an
// outside request to show an asset, which ends in the camera-roll grid scrolled to the asset and opening it.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"

namespace {

using browsertest::BrowserUiTest;

class HomeButtonsPanelTest : public BrowserUiTest {
protected:
    std::shared_ptr<ZOVHomeViewController> showHome() {
        auto home = std::make_shared<ZOVHomeViewController>();
        show(home);
        settle(0.6);
        return home;
    }
    static std::vector<std::shared_ptr<ui::Button>> panelButtons(const ZOVHomeViewController& home) {
        std::vector<std::shared_ptr<ui::Button>> buttons;
        for (const auto& view : home.buttonsView()->subviews())
            if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) buttons.push_back(button);
        return buttons;
    }
    void rotate(base::Size size) {
        window->transitionToSize(size);
        settle(0.05);
    }
};

TEST_F(HomeButtonsPanelTest, ThePanelGivesWayToThreeBarItemsInCompactHeightAndComesBack) {
    auto home = showHome();
    const auto& panel = home->buttonsView();
    const auto& table = home->tableView();
    auto regular = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(panel->isHidden());
        EXPECT_DOUBLE_EQ(panel->alpha(), 1);
        EXPECT_EQ(home->navigationItem()->rightBarButtonItems(),
                  (std::vector<std::shared_ptr<ui::BarButtonItem>>{home->mapBarButtonItem()}));
        // The panel runs along the bottom, the table ends on it.
        const base::Rect bounds = home->view()->bounds();
        EXPECT_DOUBLE_EQ(panel->frame().width(), bounds.width());
        EXPECT_NEAR(panel->frame().maxY(), bounds.height(), 0.5);
        EXPECT_NEAR(table->frame().maxY(), panel->frame().minY(), 0.5);
        EXPECT_GE(panel->frame().height(), ZOVHomeViewController::kButtonsPanelHeight);
    };
    regular("portrait");
    auto buttons = panelButtons(*home);
    ASSERT_EQ(buttons.size(), 3u);
    for (const auto& button : buttons) {
        EXPECT_FALSE(button->imageForState(ui::ControlState::Normal).isNull());
        EXPECT_FALSE(button->currentTitle().empty());
        EXPECT_GT(button->frame().width(), 44);
    }

    // A phone turned on its side: compact height.
    rotate({667, 375});
    EXPECT_TRUE(panel->isHidden());
    const auto& items = home->navigationItem()->rightBarButtonItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items, home->rightBarButtonItems());
    EXPECT_EQ(items[0], home->mapBarButtonItem());
    for (const auto& item : items) EXPECT_FALSE(item->image().isNull());
    settle(ZOVHomeViewController::kSizeClassAnimationDuration + 0.1);
    EXPECT_DOUBLE_EQ(panel->alpha(), 0);
    EXPECT_NEAR(table->frame().maxY(), home->view()->bounds().height(), 0.5);  // the table takes the room

    rotate({375, 667});
    EXPECT_FALSE(panel->isHidden());
    settle(ZOVHomeViewController::kSizeClassAnimationDuration + 0.1);
    regular("back to portrait");
}

TEST_F(HomeButtonsPanelTest, ThePanelsButtonsAndTheCameraItemOpenTheirScreens) {
    addPhotos(2);
    auto camera = std::make_shared<ui::ViewController>();
    auto collage = std::make_shared<ui::ViewController>();
    int cameras = 0, collages = 0;
    ZOVBrowserRoutes::shared().camera = [&] {
        ++cameras;
        return camera;
    };
    ZOVBrowserRoutes::shared().collage = [&](const auto&, const auto&) {
        ++collages;
        return collage;
    };
    auto home = showHome();
    auto buttons = panelButtons(*home);
    ASSERT_EQ(buttons.size(), 3u);
    auto tap = [&](const std::shared_ptr<ui::Button>& button) {
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        settle(0.6);
    };

    tap(buttons[0]);  // Camera
    EXPECT_EQ(cameras, 1);
    EXPECT_EQ(navigation->topViewController(), camera);
    navigation->popViewController(false);
    settle(0.3);
    EXPECT_TRUE(window->handleKey("c", ui::KeyModifier::Command));
    settle(0.6);
    EXPECT_EQ(navigation->topViewController(), camera);
    navigation->popViewController(false);
    settle(0.3);

    // What the home screen presents (over its navigation controller).
    auto presented = [&] { return navigation->presentedViewController(); };
    tap(buttons[1]);  // Edit: the one-photo picker
    ASSERT_TRUE(home->imagePickerVC());
    EXPECT_EQ(presented(), home->imagePickerVC());
    navigation->dismissViewController(false);
    settle(0.3);

    tap(buttons[2]);  // Collage: its input is read on a worker first, the screen comes once it is read
    ASSERT_TRUE(waitFor([&] { return presented() == collage; }));
    EXPECT_EQ(collages, 1);
    navigation->dismissViewController(false);
    settle(0.3);

    // In compact height the bar's camera item takes the same road.
    rotate({667, 375});
    home->navigationItem()->rightBarButtonItems().back()->trigger();
    settle(0.6);
    EXPECT_EQ(cameras, 3);
    EXPECT_EQ(navigation->topViewController(), camera);
}

TEST_F(HomeButtonsPanelTest, AViewRequestScrollsTheCameraRollGridToTheAssetAndOpensIt) {
    auto items = addPhotos(300);
    std::shared_ptr<ZOVAsset> opened;
    ZOVBrowserRoutes::shared().viewer = [&](const auto&, const std::shared_ptr<ZOVAsset>& start) {
        opened = start;
        return std::make_shared<ui::ViewController>();
    };
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        opened.reset();
        auto home = showHome();
        // The oldest photos lie far above the newest ones the grid opens on.
        ASSERT_TRUE(home->navigateToAsset(ZOVAsset::assetWithPersistentIdentifier(items[17]), animated));
        settle(0.6);
        ASSERT_GE(navigation->viewControllers().size(), 2u);
        auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->viewControllers()[1]);
        ASSERT_TRUE(grid);
        EXPECT_TRUE(grid->showRecent());
        auto visible = grid->collectionView()->indexPathsForVisibleItems();
        EXPECT_NE(std::find(visible.begin(), visible.end(), ui::IndexPath{0, 17}), visible.end());
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->persistentIdentifier(), items[17]);
    }
}

}  // namespace
