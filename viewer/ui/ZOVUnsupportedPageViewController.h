// ZOVUnsupportedPageViewController: the viewer page of an item the viewer cannot show (neither a still
// nor a video it can play): its thumbnail, when there is one, under a line saying so, so that paging
// goes on past it.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "viewer/ui/ZOVAssetViewerProtocol.h"

class ZOVUnsupportedPageViewController : public ui::ViewController, public ZOVAssetViewerProtocol {
public:
    static constexpr const char* kCannotShowText = "This item cannot be shown";

    explicit ZOVUnsupportedPageViewController(ui::Image thumbnail = {});

    std::int64_t pageIndex() const override { return pageIndex_; }
    void setPageIndex(std::int64_t index) override { pageIndex_ = index; }
    bool fullScreenMode() const override { return fullScreenMode_; }
    void setFullScreenMode(bool fullScreenMode) override { fullScreenMode_ = fullScreenMode; }
    void setFullScreenMode(bool fullScreenMode, bool) override { fullScreenMode_ = fullScreenMode; }
    std::shared_ptr<ZOVAssetViewerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZOVAssetViewerDelegate> delegate) override { delegate_ = std::move(delegate); }
    const ui::Image& backgroundImage() const override { return backgroundImage_; }
    void setBackgroundImage(const ui::Image& image) override { backgroundImage_ = image; }
    std::shared_ptr<ui::View> contentView() override { return view(); }

    const std::shared_ptr<ui::Label>& messageLabel() const { return messageLabel_; }
    void loadView() override;

private:
    std::int64_t pageIndex_ = 0;
    bool fullScreenMode_ = false;
    std::weak_ptr<ZOVAssetViewerDelegate> delegate_;
    ui::Image backgroundImage_, thumbnail_;
    std::shared_ptr<ui::Label> messageLabel_;
};
