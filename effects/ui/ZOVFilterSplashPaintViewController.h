// ZOVFilterSplashPaintViewController: the mask paint screen — the painting view above a lower toolbar with
// paint/erase, the brush and mask-operation popovers, smart painting, mask preview, show original, undo
// and redo. It works on a document its presenter hands it and has no Apply or Cancel of its own: the
// presenter puts them in the navigation bar and reads the document (and maskMode) back.
#pragma once

#include <memory>
#include <string>

#include "app/ui/PopoverController.h"
#include "common/SoundEffect.h"
#include "effects/core/FilterSplashDocumentModel.h"
#include "effects/ui/BrushSelectionViewController.h"
#include "effects/ui/MaskOperationViewController.h"
#include "effects/ui/ZOVFilterSplashPaintingView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ViewController.h"

namespace gl {
class Context;
}

class ZOVFilterSplashPaintViewController : public ui::ViewController,
                                           public ZOVFilterSplashPaintingViewDelegate,
                                           public BrushSelectionViewControllerDelegate,
                                           public MaskOperationViewControllerDelegate,
                                           public PopoverControllerDelegate {
public:
    static constexpr const char* kBrushSizeKey = "FilterSplash.BrushSize";
    static constexpr const char* kBrushOpacityKey = "FilterSplash.BrushOpacity";
    static constexpr const char* kBrushFeatherKey = "FilterSplash.BrushFeather";
    static constexpr double kLowerToolbarHeight = 88;
    static constexpr double kDisabledButtonAlpha = 0.25;

    // The painting view draws with `context` (of the application's share group); without one, with the
    // application's shared context.
    explicit ZOVFilterSplashPaintViewController(std::shared_ptr<gl::Context> context = nullptr);

    const std::shared_ptr<FilterSplashDocumentModel>& document() const { return document_; }
    void setDocument(std::shared_ptr<FilterSplashDocumentModel> document);
    // What the painting view shows until the document comes (see ZOVFilterSplashPaintingView).
    void setPlaceholderPicture(imaging::Image picture);
    // The kept paint mode (handed to the painting view) and the painting view's.
    void setPaintMode(unsigned mode);
    unsigned paintMode() const;
    // The kept mask mode: 1, or 2 when the presenter inverts the mask on apply. Preview and show original
    // only change what is shown.
    void setMaskMode(unsigned mode);
    unsigned maskMode() const { return maskMode_; }
    std::shared_ptr<ZOVFilterSplashPaintingView> contentView() const { return paintingView_; }
    void showActivityIndicator(bool show, bool animated);
    // True once a stroke finished or a mask operation ran on this screen (history resets keep it).
    bool maskChanged() const { return maskChanged_; }

    // Actions.
    void paintModeChanged();
    void brushSelection();
    void maskAction();
    void smartPaintAction();
    void maskPreview();
    void showOriginalTouchDownAction();
    void showOriginalTouchUpAction();
    void undoAction();
    void redoAction();
    void updateUndoRedoButtons();
    void togglePaintEraseMode();
    void showPaintModeChangeOverlay();

    // ZOVFilterSplashPaintingViewDelegate
    void didDoubleTapInView(ZOVFilterSplashPaintingView& view) override;
    void didBeginPaintStrokeInPaintingView(ZOVFilterSplashPaintingView& view) override;
    void didFinishPaintStrokeInPaintingView(ZOVFilterSplashPaintingView& view) override;
    void paintingViewDidStartSmartPaintingWithColor(ZOVFilterSplashPaintingView& view,
                                                    const imaging::Color& colour) override;
    void paintingViewDidEndSmartPainting(ZOVFilterSplashPaintingView& view) override;
    void paintingViewHistoryDidChange(ZOVFilterSplashPaintingView& view) override;
    // BrushSelectionViewControllerDelegate: takes size, opacity and feather and stores them.
    void brushSelectionDidFinish(BrushSelectionViewController& controller) override;
    // MaskOperationViewControllerDelegate: once the kept strokes being stamped are in the mask, records the
    // mask, then runs the operation inside a fade.
    void maskOperationControllerDidSelectOperation(MaskOperationViewController& controller,
                                                   const std::string& operation) override;
    // PopoverControllerDelegate
    void popoverControllerDidDismissPopover(PopoverController& popover) override;
    // An open brush or mask popover is a layer for keys: Escape closes it, not the screen. So is a view
    // the owner shows over the screen while its work is under way (Apply's HUD): it keeps every key from
    // the screen, Escape and Back included, while it is in a window.
    std::optional<ui::ViewController::ContentKeyLayer> contentKeyLayer() const override;
    std::vector<ui::KeyCommand> keyCommands() const override;
    void setKeyGuard(const std::shared_ptr<ui::View>& view) { keyGuard_ = view; }

    // Runs a mask operation on the document (no history, no fade); false for an unknown identifier.
    static bool applyMaskOperation(FilterSplashDocumentModel& document, const std::string& operation);

    const std::shared_ptr<ui::View>& lowerToolbar() const { return lowerToolbar_; }
    const std::shared_ptr<ui::SegmentedControl>& paintModeSegmentedControl() const {
        return paintModeControl_;
    }
    const std::shared_ptr<ui::Button>& brushSettingsButton() const { return brushSettingsButton_; }
    const std::shared_ptr<ui::Button>& maskOperationsButton() const { return maskOperationsButton_; }
    const std::shared_ptr<ui::Button>& smartPaintButton() const { return smartPaintButton_; }
    const std::shared_ptr<ui::Button>& maskPreviewButton() const { return maskPreviewButton_; }
    const std::shared_ptr<ui::Button>& showOriginalButton() const { return showOriginalButton_; }
    const std::shared_ptr<ui::Button>& undoButton() const { return undoButton_; }
    const std::shared_ptr<ui::Button>& redoButton() const { return redoButton_; }
    const std::shared_ptr<PopoverController>& popover() const { return popover_; }
    const std::shared_ptr<ui::ImageView>& modeOverlay() const { return modeOverlay_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didReceiveMemoryWarning() override;

private:
    void applyMaskOperationWithFade(const std::string& operation);
    std::shared_ptr<ZOVFilterSplashPaintViewController> selfPtr();
    void walkHistory(bool undo);

    std::shared_ptr<gl::Context> glContext_;
    std::shared_ptr<FilterSplashDocumentModel> document_;
    imaging::Image placeholder_;
    unsigned maskMode_ = ZOVFilterSplashPaintingView::kMerged;
    unsigned paintMode_ = ZOVFilterSplashPaintingView::kPaint;
    std::shared_ptr<ZOVFilterSplashPaintingView> paintingView_;
    std::shared_ptr<ui::View> lowerToolbar_;
    std::shared_ptr<ui::SegmentedControl> paintModeControl_;
    std::shared_ptr<ui::Button> brushSettingsButton_, maskOperationsButton_, smartPaintButton_,
        maskPreviewButton_, showOriginalButton_, undoButton_, redoButton_;
    std::shared_ptr<PopoverController> popover_;
    std::weak_ptr<ui::View> keyGuard_;
    std::shared_ptr<ui::ImageView> modeOverlay_;
    // The paint, erase and undo sounds (one short tick each; silent when the bundle lacks it).
    std::shared_ptr<SoundEffect> paintSound_ = SoundEffect::named("Tick");
    std::shared_ptr<SoundEffect> eraseSound_ = SoundEffect::named("Tick");
    std::shared_ptr<SoundEffect> undoSound_ = SoundEffect::named("Tick");
    int overlayGeneration_ = 0;
    bool maskChanged_ = false;
};
