// The on-image overlay a tool panel keeps: made over the filtered image view, handed to the editor to lay
// over the image, replaced when the panel wants another kind, and faded out and removed.
#pragma once

#include <memory>

#include "editor/ui/ZOVEditModalViewController.h"
#include "tools/ui/overlays/FIOverlayView.h"

class PanelOverlayHost {
public:
    static constexpr double kFadeOutDuration = 0.5;

    const std::shared_ptr<FIOverlayView>& overlay() const { return overlay_; }
    template <typename T>
    bool holds() const {
        return dynamic_cast<T*>(overlay_.get()) != nullptr;
    }

    // The filtered image view's frame grown by `outset` on every side, in the panel's parent's view.
    static base::Rect overlayFrame(ZOVEditModalViewController& panel, double outset = 0);

    // Makes a T over the image for `panel`, which serves it, and has the editor insert it.
    template <typename T>
    std::shared_ptr<T> install(ZOVEditModalViewController& panel, double outset = 0) {
        auto overlay = FIOverlayView::create<T>(overlayFrame(panel, outset));
        overlay->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        overlay->setDataProvider(std::dynamic_pointer_cast<FIOverlayViewDataProviderProtocol>(panel.shared_from_this()));
        overlay_ = overlay;
        if (auto editor = panel.delegate()) editor->modeViewControllerInsertFilteredImageOverlayView(panel, overlay);
        return overlay;
    }

    // Forgets the overlay at once; it fades to 0 over `duration` (at once for 0) and leaves its superview.
    void remove(double duration);

private:
    std::shared_ptr<FIOverlayView> overlay_;
};
