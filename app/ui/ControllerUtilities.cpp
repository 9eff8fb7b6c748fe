/*
 * Finds which view controller is in front, tests whether a given one is, and adjusts button
 * layout. The search walks down from a window's root through containers and presentations, whereas
 * the test starts at the controller and asks the container around it.
 */
#include "app/ui/ControllerUtilities.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace WindowUtil {

std::shared_ptr<ui::ViewController> visibleViewController(const ui::Window& window) {
    return getVisibleViewControllerFrom(window.rootViewController());
}

// Recurses until a controller is neither a container nor presenting. For tabs whose selected
// navigation controller shows a screen presenting a sheet, the result is the sheet.
std::shared_ptr<ui::ViewController> getVisibleViewControllerFrom(
    const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller) return nullptr;
    // Containers are tested before presentation, so a container is never itself the result; one
    // with nothing to show gives null.
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(controller))
        return getVisibleViewControllerFrom(navigation->visibleViewController());
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(controller))
        return getVisibleViewControllerFrom(tabs->selectedViewController());
    if (auto presented = controller->presentedViewController())
        return getVisibleViewControllerFrom(presented);
    return controller;
}

}  // namespace WindowUtil

namespace ViewControllerUtil {

bool isVisible(const ui::ViewController& controller) {
    return controller.isVisible();
}

bool isTopViewController(const ui::ViewController& controller) {
    // The navigation controller decides first, so the tab bar is asked only about controllers
    // outside any navigation stack. Identity is compared by address.
    if (ui::NavigationController* navigation = controller.navigationController()) {
        std::shared_ptr<ui::ViewController> visible = navigation->visibleViewController();
        return visible && visible.get() == &controller;
    }
    if (ui::TabBarController* tabs = controller.tabBarController()) {
        std::shared_ptr<ui::ViewController> selected = tabs->selectedViewController();
        // Being selected is not enough: a controller covered by its own presentation is not on
        // top.
        return selected && selected.get() == &controller && !controller.presentedViewController();
    }
    if (controller.presentedViewController()) return false;
    return isVisible(controller);
}

}  // namespace ViewControllerUtil

namespace ButtonUtil {

void adjustContentInsetForBarButtonItem(ui::Button& button) {
    // Only the normal-state image counts; a button with images just for other states gets the
    // title insets.
    if (!button.imageForState(ui::ControlState::Normal).isNull())
        button.setContentEdgeInsets({10, 10, 10, 10});
    else
        button.setContentEdgeInsets({12, 0, 12, 0});
}

void shrinkTitleToFit(ui::Button& button) {
    button.titleLabel()->setAdjustsFontSizeToFitWidth(true);
    // The title may shrink to 60 percent, so 20 points can go down to 12.
    button.titleLabel()->setMinimumScaleFactor(0.6);
}

}  // namespace ButtonUtil
