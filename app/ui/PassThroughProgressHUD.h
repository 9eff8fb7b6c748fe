// PassThroughProgressHUD: a progress HUD that lets every touch through to the views under it.
#pragma once

#include <memory>

#include "platform/ui/ProgressHUD.h"

class PassThroughProgressHUD : public ui::ProgressHUD {
public:
    using ui::ProgressHUD::ProgressHUD;
    // Adds a pass-through HUD covering `view` (removed from it when hidden) and shows it.
    static std::shared_ptr<PassThroughProgressHUD> showHUDAddedTo(const std::shared_ptr<ui::View>& view,
                                                                  bool animated);

    std::shared_ptr<ui::View> hitTest(base::Point point, const ui::Event* event) override;
    bool pointInside(base::Point point, const ui::Event* event) const override;
};
