// What the overlay tools share: the on-image overlay a panel keeps (made over the filtered image view, handed
// to the editor to lay over the image, replaced when the panel wants another kind, faded out and removed),
// actions that hold their panel weakly, and the panel view's height for its size class.
#pragma once

#include <functional>
#include <memory>

#include "tools/ui/ZOVEditModalViewController.h"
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

// A control's or key's action on a panel that may be gone by then.
template <typename Panel>
std::function<void()> panelAction(const std::weak_ptr<const ui::ViewController>& weak, void (Panel::*action)()) {
    return [weak, action] {
        if (auto locked = std::const_pointer_cast<ui::ViewController>(weak.lock()))
            ((*std::static_pointer_cast<Panel>(locked)).*action)();
    };
}

// The panel's view keeps its x, width and bottom edge and becomes 105 points high in a regular vertical size
// class, 60 otherwise; true for regular.
bool resizePanelViewForSizeClass(ui::ViewController& panel);
