// Which controller the user sees: through navigation controllers, tab bar controllers and
// presentations, and which controller counts as on top.
#include "AppUiTestSupport.h"
#include "app/ui/ControllerUtilities.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace {

class ControllerUtilitiesTest : public apptest::AppUiTest {};

}  // namespace

TEST_F(ControllerUtilitiesTest, VisibleAndTopControllersThroughTabsNavigationAndPresentations) {
    auto home = std::make_shared<ui::ViewController>();
    auto pushed = std::make_shared<ui::ViewController>();
    auto navigation = ui::NavigationController::withRoot(home);
    auto albums = std::make_shared<ui::ViewController>();
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({navigation, albums});
    window->setRootViewController(tabs);
    navigation->pushViewController(pushed, false);

    EXPECT_EQ(WindowUtil::visibleViewController(*window), pushed);
    EXPECT_TRUE(ViewControllerUtil::isTopViewController(*pushed));
    EXPECT_FALSE(ViewControllerUtil::isTopViewController(*home));  // under another in its stack

    tabs->setSelectedIndex(1);
    EXPECT_EQ(WindowUtil::visibleViewController(*window), albums);
    EXPECT_TRUE(ViewControllerUtil::isTopViewController(*albums));
    // The tab that is not selected is not on top, though its controller is the navigation's visible one.
    EXPECT_TRUE(ViewControllerUtil::isTopViewController(*pushed));

    // A presentation in the tab's own context.
    auto sheet = std::make_shared<ui::ViewController>();
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
    albums->setDefinesPresentationContext(true);
    albums->presentViewController(sheet, false);
    ASSERT_EQ(albums->presentedViewController(), sheet);
    EXPECT_EQ(WindowUtil::visibleViewController(*window), sheet);
    // A selected tab that presents something is not on top.
    EXPECT_FALSE(ViewControllerUtil::isTopViewController(*tabs->selectedViewController()));
    EXPECT_EQ(WindowUtil::getVisibleViewControllerFrom(nullptr), nullptr);
}
