// ZOVMetadataNavigationBarViewController: the viewer's title view: the moment the item belongs to (else
// a fallback) as the title, when it was taken as the subtitle, and a small drag bar hinting that the
// metadata bar can be pulled down.
#pragma once

#include <memory>

#include "library/core/ZOVAsset.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class ZOVMetadataNavigationBarViewController : public ui::ViewController {
public:
    static constexpr double kDragBarHiddenOffset = 8;

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitleLabel_; }
    const std::shared_ptr<ui::View>& dragBarView() const { return dragBarView_; }

    const std::shared_ptr<ZOVAsset>& asset() const { return asset_; }
    // Rebuilds both labels, also for the same item.
    void setAsset(const std::shared_ptr<ZOVAsset>& asset);
    void updateMainTitle();
    void showDragBar(bool show, bool animated);

    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<ZOVAsset> asset_;
    std::shared_ptr<ui::Label> titleLabel_, subtitleLabel_;
    std::shared_ptr<ui::View> dragBarView_;
};
