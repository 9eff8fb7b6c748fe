// ZOVFrameViewController: the frame tool: a strip of frame packs and their frames, a mat-size slider and a
// live preview of the photo in its frame over the image; the editor reads `frameConfiguration` on Apply.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "decorations/core/ZOVFrameConfiguration.h"
#include "decorations/core/ZOVFramePack.h"
#include "decorations/ui/ZOVFrameView.h"
#include "platform/base/Queue.h"
#include "platform/ui/CollectionView.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/ZOVSlider.h"

class ZOVFrameTemplatesManager;

class ZOVFrameViewController : public ZOVEditModalViewController,
                               public ui::CollectionViewDataSource,
                               public ui::CollectionViewDelegate {
public:
    static constexpr double kPanelHeight = 150;
    static constexpr double kStripHeight = 100;
    static constexpr double kDoubleTapMatThickness = 0.5;

    // One item of the strip: a pack at the pack level, a frame inside a pack.
    struct FrameEntity {
        ZOVFramePackPtr pack;
        ZOVFrameTemplatePtr frameTemplate;
    };

    // The packs of `registry` (the shared registry when null).
    explicit ZOVFrameViewController(const ZOVFrameTemplatesManager* registry = nullptr);
    ~ZOVFrameViewController() override;

    // The configuration being edited (the editor sets it before the panel shows and reads it on Apply).
    const ZOVFrameConfiguration& frameConfiguration() const { return *frameConfiguration_; }
    void setFrameConfiguration(const ZOVFrameConfiguration& configuration);
    const std::optional<ZOVFrameConfiguration>& originalFrameConfiguration() const {
        return originalFrameConfiguration_;
    }
    // Whether applying changes what the photo shows: not when the configuration is the one the panel
    // opened with, nor when neither draws a frame or a mat.
    bool changesFrame() const;
    // Changes of the configuration, each shown by the preview.
    void setFrameTemplate(ZOVFrameTemplatePtr frameTemplate);
    void setMatThickness(double thickness);
    void setMatColor(std::optional<std::string> color);

    const ZOVFramePackPtr& currentFramePack() const { return currentFramePack_; }
    std::vector<FrameEntity> frameEntities() const;
    const std::shared_ptr<ZOVFrameView>& frameView() const { return frameView_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ZOVSlider>& matSlider() const { return matSlider_; }
    const std::shared_ptr<ui::NavigationItem>& packNavigationItem() const { return packNavigationItem_; }

    void navigateIntoPack(const ZOVFramePackPtr& pack, const ZOVFrameTemplatePtr& selectTemplate);
    void navigateUpToPacks();

    // Actions.
    void backAction() { navigateUpToPacks(); }
    void matSizeChanged();
    void sliderTouchDownRepeatAction();
    void cancelButtonAction() override;
    void doneButtonAction() override;
    void brushAction();
    // Takes the pack's navigation item off the bar (Apply, Cancel, and the brush's Apply).
    void popPackNavigationItem(bool animated);

    void updateCollectionViewContentInset();

    // View controller.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willMoveToParentViewController(ui::ViewController* parent) override;

    // Strip.
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                   ui::IndexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;

private:
    std::weak_ptr<ZOVFrameViewController> weakPanel();
    const std::vector<ZOVFramePackPtr>& packs() const;
    void updateMatSlider();

    const ZOVFrameTemplatesManager* registry_;
    std::shared_ptr<ZOVFrameConfiguration> frameConfiguration_;
    std::optional<ZOVFrameConfiguration> originalFrameConfiguration_;
    ZOVFramePackPtr currentFramePack_;
    std::shared_ptr<ZOVFrameView> frameView_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ZOVSlider> matSlider_;
    std::shared_ptr<ui::NavigationItem> packNavigationItem_;
    std::vector<base::AfterHandle> timers_;
    base::AfterHandle hiddenZoomTimer_;  // the image view's zoom-out, cancelled when the panel leaves
};
