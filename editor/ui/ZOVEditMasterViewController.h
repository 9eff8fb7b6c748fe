// ZOVEditMasterViewController: the editor as the presenters show it: a side-menu container whose content
// is the editor screen and whose menu, sliding in from the right, is the side panel.
#pragma once

#include <memory>

#include "editor/ui/ZOVEditPanelViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/ui/FrostedSideMenuController.h"

class ZOVEditMasterViewController : public ui::FrostedSideMenuController {
public:
    static constexpr double kMenuWidth = 250;
    static constexpr double kAnimationDuration = 0.2;

    // Makes the editor for the asset (none: an empty editor) with its presenter and the side panel.
    static std::shared_ptr<ZOVEditMasterViewController> initWithDelegate(
        const std::shared_ptr<ZOVEditViewDelegate>& delegate,
        const std::shared_ptr<ZOVEditViewDataSource>& dataSource,
        const std::shared_ptr<ZOVAsset>& startingAsset);
    ZOVEditMasterViewController(std::shared_ptr<ZOVEditViewController> editor,
                                std::shared_ptr<ZOVEditPanelViewController> panel);

    std::shared_ptr<ZOVEditViewController> editViewController() const;

    void viewWillLayoutSubviews() override;
    void viewWillTransitionToSize(base::Size size) override;
};
