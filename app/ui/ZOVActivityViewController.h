// ZOVActivityViewController: the editor's share sheet, which answers the status-bar questions as the
// view controller that controls the status bar (the editor) does.
#pragma once

#include <memory>

#include "platform/ui/ActivityViewController.h"

class ZOVActivityViewController : public ui::ActivityViewController {
public:
    using ui::ActivityViewController::ActivityViewController;

    std::shared_ptr<ui::ViewController> viewControllerControllingStatusbar() const {
        return controllingStatusbar_.lock();
    }
    void setViewControllerControllingStatusbar(const std::shared_ptr<ui::ViewController>& controller) {
        controllingStatusbar_ = controller;
    }
    // Not hidden when no controller is set.
    bool prefersStatusBarHidden() const override {
        auto controller = controllingStatusbar_.lock();
        return controller && controller->prefersStatusBarHidden();
    }

private:
    std::weak_ptr<ui::ViewController> controllingStatusbar_;
};
