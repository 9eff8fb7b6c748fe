// Which view controller the user sees: the visible controller of a window, whether a controller is
// on top, and the content insets of buttons placed in bars.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace WindowUtil {

// getVisibleViewControllerFrom of the window's root view controller.
std::shared_ptr<ui::ViewController> visibleViewController(const ui::Window& window);
// Follows navigation controllers to their visible controller, tab bar controllers to their selected
// one and presentations to the presented controller; any other controller is its own answer; none
// gives none.
std::shared_ptr<ui::ViewController> getVisibleViewControllerFrom(
    const std::shared_ptr<ui::ViewController>& controller);

}  // namespace WindowUtil

namespace ViewControllerUtil {

// The controller's view is loaded and in a window.
bool isVisible(const ui::ViewController& controller);
// In a navigation controller: whether it is that navigation controller's visible controller. Else
// in a tab bar controller: whether it is the selected one and presents nothing. Otherwise: whether
// it presents nothing and is visible.
bool isTopViewController(const ui::ViewController& controller);

}  // namespace ViewControllerUtil

namespace ButtonUtil {

// Insets of 10 on every side for a button with a normal-state image; else 12 at top and bottom.
void adjustContentInsetForBarButtonItem(ui::Button& button);
// A title longer than a small button shrinks (to 60 % at most) rather than losing letters.
void shrinkTitleToFit(ui::Button& button);

}  // namespace ButtonUtil
