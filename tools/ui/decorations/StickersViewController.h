// StickersViewController: the stickers tool: a strip of sticker packs and their stickers, and a layer over
// the photo of sticker views the user adds, moves, resizes, turns, mirrors, removes and restacks; the
// editor reads `stickerDefinitions` on Apply.
#pragma once

#include <memory>
#include <vector>

#include "decorations/core/ZOVStickerPack.h"
#include "decorations/ui/ZOVStickerView.h"
#include "platform/base/Queue.h"
#include "platform/base/Value.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizers.h"
#include "tools/ui/ZOVEditModalViewController.h"

class ZOVStickerTemplatesManager;

class StickersViewController : public ZOVEditModalViewController,
                               public ui::CollectionViewDataSource,
                               public ui::CollectionViewDelegate,
                               public ZOVStickerViewDelegate {
public:
    static constexpr double kPanelHeight = 110;
    static constexpr double kNewStickerDiagonal = 250;

    // One item of the strip: a pack while the packs are listed, a sticker inside a pack.
    struct StickerEntity {
        ZOVStickerPackPtr pack;
        ZOVStickerTemplatePtr sticker;
    };

    // The packs of `registry` (the shared table when null).
    explicit StickersViewController(const ZOVStickerTemplatesManager* registry = nullptr);
    ~StickersViewController() override;

    // The definitions of the stickers on screen (back to front), measured against the photo's display
    // rectangle; the ones given until the stickers layer exists.
    base::Array stickerDefinitions() const;
    void setStickerDefinitions(base::Array definitions) { stickerDefinitions_ = std::move(definitions); }

    const std::shared_ptr<ui::View>& stickersView() const { return stickersView_; }
    std::vector<std::shared_ptr<ZOVStickerView>> stickerViews() const;
    const ZOVStickerPackPtr& currentStickerPack() const { return currentStickerPack_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ui::NavigationItem>& stickersNavigationItem() const {
        return stickersNavigationItem_;
    }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tap_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressGestureRecognizer() const {
        return longPress_;
    }

    void applyStickersConfiguration();
    // A sticker from definition values: position as fractions of the photo's display rectangle, scale as a
    // fraction of its diagonal.
    std::shared_ptr<ZOVStickerView> addStickerWithTemplate(const ZOVStickerTemplatePtr& sticker,
                                                           const std::string& packName, base::Point position,
                                                           double scale, double angle, bool mirror);
    // A new sticker from the strip, in the middle of the photo view.
    std::shared_ptr<ZOVStickerView> addStickerWithTemplate(const ZOVStickerTemplatePtr& sticker,
                                                           const std::string& packName);
    std::shared_ptr<ZOVStickerView> stickerViewClosestToPoint(base::Point point) const;
    void selectStickerView(const std::shared_ptr<ZOVStickerView>& sticker, bool animated);
    std::vector<StickerEntity> stickerEntities() const;

    void navigateIntoPack(const ZOVStickerPackPtr& pack);
    void navigateUpToPacks();
    void backAction() { navigateUpToPacks(); }
    void cancelButtonAction() override;
    void doneButtonAction() override;
    void updateCollectionViewContentInset();

    void tapGesture(ui::TapGestureRecognizer& recognizer);
    void longPressGesture(ui::LongPressGestureRecognizer& recognizer);

    // View controller.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(base::Size size) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;

    // Strip.
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                   ui::IndexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;

    // ZOVStickerViewDelegate: a touch on a sticker selects it.
    std::optional<bool> stickerViewShouldReceiveTouchAtPoint(ZOVStickerView& sticker, base::Point) override;
    // A sticker's centre stays on the photo (the definitions measure it as a fraction of it).
    std::optional<base::Rect> stickerViewCentreArea(ZOVStickerView&) override { return imageDisplayRect(); }

private:
    std::weak_ptr<StickersViewController> weakPanel();
    base::Rect imageDisplayRect() const;
    std::shared_ptr<ui::View> imageView() const;
    void pulse(const std::shared_ptr<ZOVStickerView>& sticker);
    void popStickersNavigationItem(bool animated);
    void after(double seconds, std::function<void(StickersViewController&)> work);

    const ZOVStickerTemplatesManager* registry_;
    base::Array stickerDefinitions_;
    std::shared_ptr<ui::View> stickersView_;
    ZOVStickerPackPtr currentStickerPack_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<ui::NavigationItem> stickersNavigationItem_;
    std::vector<base::AfterHandle> timers_;
};
