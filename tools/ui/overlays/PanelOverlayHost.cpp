/*
 * Places, swaps out and removes the view that a tool lays over the image, and sizes the tool's own
 * panel view. A rect is built in the image view's superview and then converted to the parent
 * controller's view.
 */
#include "tools/ui/overlays/PanelOverlayHost.h"

#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"

base::Rect PanelOverlayHost::overlayFrame(ZOVEditModalViewController& panel, double outset) {
    auto imageView = std::dynamic_pointer_cast<ui::View>(panel.filteredImageView());
    if (!imageView) return {};
    base::Rect frame = imageView->frame().insetBy(-outset, -outset);
    auto parent = panel.parentViewController();
    // Without a superview or parent the frame stays in the image view's own superview coordinates.
    if (auto superview = imageView->superview(); superview && parent)
        frame = superview->convertRectToView(frame, parent->view().get());
    return frame;
}

void PanelOverlayHost::remove(double duration) {
    // The host is emptied before the fade starts, so a new overlay can be installed while the old
    // one, kept alive by the animation blocks, fades out.
    std::shared_ptr<FIOverlayView> old = std::move(overlay_);
    overlay_.reset();
    if (!old) return;
    if (duration <= 0) {
        old->removeFromSuperview();
        return;
    }
    ui::AnimationOptions options;
    options.allowUserInteraction = true;
    ui::View::animate(
        duration, 0, options, [old] { old->setAlpha(0); }, [old](bool) { old->removeFromSuperview(); });
}

bool resizePanelViewForSizeClass(ui::ViewController& panel) {
    auto root = panel.view();
    const bool regular = panel.traitCollection().verticalSizeClass == ui::UserInterfaceSizeClass::Regular;
    const base::Rect frame = root->frame();
    const double height = regular ? 105 : 60;
    // The bottom edge stays put: with maxY at 568 and height 105 the view starts at y 463.
    root->setFrame({frame.minX(), frame.maxY() - height, frame.width(), height});
    return regular;
}
