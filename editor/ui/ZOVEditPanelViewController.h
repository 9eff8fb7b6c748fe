// ZOVEditPanelViewController: the editor's side panel, shown by the container's menu from the right edge:
// the edit operations on top and the presets list directly below, in one scroll view.
#pragma once

#include <memory>

#include "editor/ui/ZOVEditOperationsViewController.h"
#include "editor/ui/ZOVEditPresetsViewController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class ZOVEditPanelViewController : public ui::ViewController {
public:
    // The standard spacing below the presets list.
    static constexpr double kBottomSpacing = 8;
    static constexpr double kInitialListHeight = 100;

    static std::shared_ptr<ZOVEditPanelViewController> create() {
        return std::make_shared<ZOVEditPanelViewController>();
    }
    ZOVEditPanelViewController();

    const std::shared_ptr<ZOVEditOperationsViewController>& operationsViewController() const {
        return operationsViewController_;
    }
    const std::shared_ptr<ZOVEditPresetsViewController>& presetsViewController() const {
        return presetsViewController_;
    }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    // The two lists' heights.
    double operationsViewVerticalConstraint() const { return operationsViewVerticalConstraint_; }
    double presetsViewVerticalConstraint() const { return presetsViewVerticalConstraint_; }

    void loadView() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<ZOVEditOperationsViewController> operationsViewController_;
    std::shared_ptr<ZOVEditPresetsViewController> presetsViewController_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> containerView_;
    double operationsViewVerticalConstraint_ = kInitialListHeight;
    double presetsViewVerticalConstraint_ = kInitialListHeight;
};
