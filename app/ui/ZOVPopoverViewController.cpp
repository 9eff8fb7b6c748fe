/*
 * Lays a controller's view over its presenter with a zoom and fade, and later fades it out. The
 * view and child links are made without waiting for the opening animation, but undone only in the
 * completion of the closing one.
 */
#include "app/ui/ZOVPopoverViewController.h"

void ZOVPopoverViewController::presentFromViewController(
    const std::shared_ptr<ui::ViewController>& presenter) {
    if (!presenter) return;
    std::shared_ptr<ui::View> presenterView = presenter->view();
    std::shared_ptr<ui::View> overlay = view();
    presenterView->addSubview(overlay);
    overlay->setFrame(presenterView->bounds());
    overlay->setAlpha(0);
    // An overlay 375 wide starts at 375 × 1.2 = 450 and shrinks to its own size.
    overlay->setTransform(base::AffineTransform::scale(kInitialScale, kInitialScale));
    ui::View::animate(kAnimationDuration, [overlay] {
        overlay->setAlpha(1);
        overlay->setTransform(base::AffineTransform::identity());
    });
    presenter->addChildViewController(self());
    didMoveToParentViewController(presenter.get());
}

void ZOVPopoverViewController::dismissAnimated() {
    std::shared_ptr<ui::View> overlay = view();
    std::weak_ptr<ui::ViewController> weakSelf = self();
    ui::View::animate(
        kAnimationDuration, [overlay] { overlay->setAlpha(0); },
        [weakSelf](bool) {
            // If the controller has gone by now, the unlinking is skipped.
            auto controller = weakSelf.lock();
            if (!controller) return;
            controller->view()->removeFromSuperview();
            controller->willMoveToParentViewController(nullptr);
            controller->removeFromParentViewController();
        });
}
