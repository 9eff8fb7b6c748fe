// Containers others build on: the drawer (opening and closing by call, pan and tap, settling by the
// pan's speed and position), the frosted side menu, and the tab bar controller.
#include "UiTestSupport.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/FrostedSideMenuController.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

using base::Point;
using base::Rect;

namespace {

class ContainersTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        log = std::make_shared<uitest::Log>();
    }
    // A drawer set up as the application's root frame: opened only by call, closed by every gesture,
    // no stretching, 1200 points per second.
    std::shared_ptr<ui::DrawerController> rootFrame() {
        center = std::make_shared<uitest::RecordingController>("center", log);
        drawerContent = std::make_shared<uitest::RecordingController>("drawer", log);
        auto navigation = ui::NavigationController::withRoot(center);
        auto drawer = std::make_shared<ui::DrawerController>(navigation, drawerContent);
        drawer->setOpenDrawerGestureModeMask(ui::OpenDrawerGesture::None);
        drawer->setCloseDrawerGestureModeMask(ui::CloseDrawerGesture::All);
        drawer->setShouldStretchDrawer(false);
        drawer->setAnimationVelocity(1200);
        window->setRootViewController(drawer);
        window->makeKeyAndVisible();
        return drawer;
    }
    void openNow(ui::DrawerController& drawer) {
        drawer.openDrawerSide(ui::DrawerSide::Left, false);
        ASSERT_EQ(drawer.openSide(), ui::DrawerSide::Left);
    }
    void pan(Point from, Point to, int steps, double interval) {
        timedDrag(*window, from, to, steps, interval);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<uitest::Log> log;
    std::shared_ptr<uitest::RecordingController> center, drawerContent;
};

}  // namespace

TEST_F(ContainersTest, DrawerOpensAndClosesByCallAtItsVelocity) {
    auto drawer = rootFrame();
    // The drawer's screen is made when it is first shown, not with the container.
    EXPECT_FALSE(drawer->leftDrawerViewController()->isViewLoaded());
    log->clear();
    std::vector<bool> completions;
    drawer->toggleDrawerSide(ui::DrawerSide::Left, true,
                             [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);  // until the opening has finished
    advance(0.2);                                         // 280 points at 1200 per second: 0.233 s
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    advance(0.05);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::Left);
    EXPECT_DOUBLE_EQ(drawer->visibleLeftDrawerWidth(), 280);
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_EQ(*log, (uitest::Log{"drawer.viewDidLoad", "drawer.viewWillAppear", "drawer.viewDidAppear"}));
    EXPECT_EQ(window->visibleViewController(), center);

    log->clear();
    drawer->toggleDrawerSide(ui::DrawerSide::Left, true,
                             [&](bool finished) { completions.push_back(finished); });
    advance(0.25);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    EXPECT_EQ(drawer->visibleLeftDrawerWidth(), 0);
    EXPECT_EQ(completions, (std::vector<bool>{true, true}));
    EXPECT_EQ(*log, (uitest::Log{"drawer.viewWillDisappear", "drawer.viewDidDisappear"}));
}

TEST_F(ContainersTest, DrawerPanSettlesBySpeedThenPosition) {
    auto drawer = rootFrame();
    struct Case {
        const char* name;
        double distance;  // leftwards, from the open position
        int steps;
        double interval;
        ui::DrawerSide expected;
    };
    const Case cases[] = {
        {"fast and short: closes", 40, 4, 0.005, ui::DrawerSide::None},           // 2000 pt/s
        {"slow and short: stays open", 40, 4, 0.1, ui::DrawerSide::Left},         // 100 pt/s
        {"just under the velocity: stays", 40, 4, 0.0085, ui::DrawerSide::Left},  // ~1176 pt/s
        {"slow past half: closes", 200, 10, 0.1, ui::DrawerSide::None},
    };
    for (const auto& c : cases) {
        openNow(*drawer);
        pan({320, 400}, {320 - c.distance, 400}, c.steps, c.interval);
        advance(1);
        EXPECT_EQ(drawer->openSide(), c.expected) << c.name;
        EXPECT_EQ(drawer->visibleLeftDrawerWidth(), c.expected == ui::DrawerSide::Left ? 280 : 0) << c.name;
    }
    // A pan on the drawer itself closes it too; one beyond the width does not stretch it.
    openNow(*drawer);
    pan({250, 400}, {50, 400}, 10, 0.1);
    advance(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    openNow(*drawer);
    int finger = window->touchDown({300, 400});
    advance(0.1);
    window->touchMove(finger, {380, 400});
    EXPECT_DOUBLE_EQ(drawer->visibleLeftDrawerWidth(), 280);
    window->touchUp(finger);
    advance(1);
}

TEST_F(ContainersTest, DrawerClosesByTapAndNeverOpensByASwipe) {
    auto drawer = rootFrame();
    pan({2, 400}, {250, 400}, 10, 0.02);  // from the screen's left edge
    advance(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    openNow(*drawer);
    int taps = 0;
    auto button = std::make_shared<ui::Control>(Rect(0, 300, 390, 100));
    button->addTarget([&] { ++taps; }, ui::ControlEvent::TouchUpInside);
    center->view()->addSubview(button);
    window->tap({330, 350});  // on the centre, over its button
    advance(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    EXPECT_EQ(taps, 0);  // the tap closed the drawer and did not reach the centre's content
    window->tap({330, 350});
    EXPECT_EQ(taps, 1);
    // Only the allowed gestures close it.
    drawer->setCloseDrawerGestureModeMask(ui::CloseDrawerGesture::PanningCenterView);
    openNow(*drawer);
    window->tap({330, 350});
    advance(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::Left);
}

TEST_F(ContainersTest, DrawerOpensByPanWhenAllowed) {
    auto drawer = rootFrame();
    drawer->setOpenDrawerGestureModeMask(ui::OpenDrawerGesture::BezelPanningCenterView);
    pan({100, 400}, {300, 400}, 10, 0.1);  // not at the edge
    advance(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    pan({5, 400}, {200, 400}, 10, 0.1);
    advance(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::Left);
}

TEST_F(ContainersTest, FrostedSideMenuSlidesInOverABlurAndHides) {
    auto content = std::make_shared<uitest::RecordingController>("content", log);
    auto menu = std::make_shared<uitest::RecordingController>("menu", log);
    auto side = std::make_shared<ui::FrostedSideMenuController>(content, menu);
    // As the editor sets it up: from the right, 250 wide, 0.2 s, no pan to open, pan disabled.
    side->setLiveBlurBackgroundStyle(ui::BlurEffectStyle::Dark);
    side->setBlurTintColor(ui::Color::white(0.15, 0.75));
    side->setDirection(ui::SideMenuDirection::Right);
    side->setMenuViewSize({250, 844});
    side->setAnimationDuration(0.2);
    side->setPanGestureEnabled(false);
    window->setRootViewController(side);
    window->makeKeyAndVisible();
    // A bright content so that the blurred, tinted menu shows darker than it.
    content->view()->setBackgroundColor(ui::Color::white());
    std::vector<std::string> events;
    side->willShowMenu = [&](auto&) { events.push_back("willShow"); };
    side->didShowMenu = [&](auto&) { events.push_back("didShow"); };
    side->didHideMenu = [&](auto&) { events.push_back("didHide"); };

    pan({388, 400}, {200, 400}, 10, 0.05);  // no pan opens it
    advance(1);
    EXPECT_FALSE(side->isMenuVisible());
    log->clear();
    side->presentMenuViewController();
    EXPECT_TRUE(side->isMenuVisible());
    advance(0.25);
    EXPECT_EQ(side->menuViewController()->view()->convertRectToView(
                  side->menuViewController()->view()->bounds(), nullptr),
              Rect(140, 0, 250, 844));
    EXPECT_EQ(events, (std::vector<std::string>{"willShow", "didShow"}));
    EXPECT_EQ(*log, (uitest::Log{"menu.viewWillAppear", "menu.viewDidAppear"}));
    ui::Image image = window->render(1);
    QColor menuPixel = image.qimage().pixelColor(300, 400), contentPixel = image.qimage().pixelColor(50, 400);
    EXPECT_LT(menuPixel.lightness(), contentPixel.lightness() - 60);
    // The white behind shows through the tint (the tint alone over black would give 29).
    EXPECT_NEAR(menuPixel.lightness(), 0.25 * 255 + 0.75 * 0.15 * 255, 4);

    window->tap({50, 400});  // beside the menu
    advance(0.25);
    EXPECT_FALSE(side->isMenuVisible());
    EXPECT_EQ(events.back(), "didHide");
    EXPECT_EQ(log->back(), "menu.viewDidDisappear");

    // With its pan on, a fast push back out hides it.
    side->presentMenuViewController();
    advance(0.25);
    pan({200, 400}, {260, 400}, 4, 0.01);
    advance(0.25);
    EXPECT_FALSE(side->isMenuVisible());
    side->panGestureRecognizer()->setEnabled(false);
    side->presentMenuViewController();
    advance(0.25);
    pan({200, 400}, {300, 400}, 4, 0.01);
    advance(0.25);
    EXPECT_TRUE(side->isMenuVisible());
}

TEST_F(ContainersTest, TabBarControllerSwitchesByTapWithAppearanceCalls) {
    auto first = std::make_shared<uitest::RecordingController>("first", log);
    auto second = std::make_shared<uitest::RecordingController>("second", log);
    auto third = std::make_shared<uitest::RecordingController>("third", log);
    first->setTitle("Photos");
    second->setTitle("Albums");
    third->setTitle("Settings");
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({first, second, third});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    EXPECT_EQ(tabs->selectedViewController(), first);
    EXPECT_EQ(window->visibleViewController(), first);
    EXPECT_EQ(second->tabBarController(), tabs.get());
    second->tabBarItem()->setBadgeValue("3");

    std::vector<std::string> selected;
    tabs->shouldSelectViewController = [](ui::TabBarController&,
                                          const std::shared_ptr<ui::ViewController>& c) {
        return c->title() != "Settings";
    };
    tabs->didSelectViewController = [&](ui::TabBarController&, const std::shared_ptr<ui::ViewController>& c) {
        selected.push_back(c->title());
    };
    auto tapTab = [&](const std::shared_ptr<ui::ViewController>& controller) {
        auto bar = tabs->tabBar();
        base::Rect frame = bar->convertRectToView(bar->frameForItem(controller->tabBarItem()), nullptr);
        ASSERT_FALSE(frame.isNull());
        window->tap({frame.midX(), frame.midY()});
        advance(1);
    };
    log->clear();
    tapTab(second);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(window->visibleViewController(), second);
    EXPECT_EQ(*log, (uitest::Log{"first.viewWillDisappear", "first.viewDidDisappear", "second.viewDidLoad",
                                 "second.viewWillAppear", "second.viewDidAppear"}));
    tapTab(third);  // refused by the delegate
    EXPECT_EQ(tabs->selectedViewController(), second);
    EXPECT_EQ(selected, (std::vector<std::string>{"Albums"}));

    // Replacing the controllers keeps the selected one when it stays.
    tabs->setViewControllers({third, second});
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(first->parentViewController(), nullptr);
    EXPECT_EQ(tabs->tabBar()->items().size(), 2u);
}

// The centre casts its shadow on the drawer while the drawer shows, and none while it is closed: a
// shadow of the window's size would be painted again at every new size of the window, under what the
// user sees, before the frame of that size could show.
TEST_F(ContainersTest, TheCentreCastsItsShadowOnlyWhileTheDrawerShows) {
    auto drawer = rootFrame();
    drawerContent->view()->setBackgroundColor(ui::Color::white());
    auto centre = drawer->view()->subviews().back();
    ASSERT_EQ(center->navigationController()->view()->superview(), centre);
    EXPECT_EQ(centre->layer().shadowOpacity(), 0) << "at launch";

    openNow(*drawer);
    const ui::Image open = window->render(1);
    EXPECT_EQ(centre->layer().shadowOpacity(), ui::DrawerController::kCenterShadowOpacity);
    EXPECT_LT(open.qimage().pixelColor(278, 400).red(), open.qimage().pixelColor(200, 400).red() - 10)
        << "the shadow along the centre's edge";

    drawer->closeDrawer(true);
    advance(0.1);
    EXPECT_EQ(centre->layer().shadowOpacity(), ui::DrawerController::kCenterShadowOpacity) << "closing";
    advance(0.3);
    ASSERT_EQ(drawer->openSide(), ui::DrawerSide::None);
    EXPECT_EQ(centre->layer().shadowOpacity(), 0) << "closed";
}
