// ui::TabBarController: a container that shows one of several controllers above a tab bar; a tap
// on a tab (or a call) selects its controller, with the appearance calls of the switch.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController : public ViewController {
public:
    TabBarController();

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);
    // -1 when there is no controller.
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    std::shared_ptr<TabBar> tabBar();

    // Asked before a tap selects a controller; false keeps the current one.
    std::function<bool(TabBarController&, const std::shared_ptr<ViewController>&)> shouldSelectViewController;
    // After a tap selected a controller.
    std::function<void(TabBarController&, const std::shared_ptr<ViewController>&)> didSelectViewController;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const override;

private:
    void show(int index);
    void syncBar();

    std::vector<std::shared_ptr<ViewController>> controllers_;
    int selectedIndex_ = -1;
    std::shared_ptr<TabBar> tabBar_;
    std::shared_ptr<View> container_;
};

}  // namespace ui
