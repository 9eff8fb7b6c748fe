// ZOVTextOverlaysViewController as a screen a picture flies to and from: the photo's view, and a snapshot of it
// with the texts on it.
#include "decorations/ui/ZOVTextOverlaysViewController.h"

#include "platform/ui/Screen.h"

std::shared_ptr<ui::View> ZOVTextOverlaysViewController::viewForAnimatedTransition() {
    if (!isViewLoaded()) (void)view();
    return imageView_;
}

ui::Image ZOVTextOverlaysViewController::imageForAnimatedTransition() {
    auto imageView = viewForAnimatedTransition();
    if (!imageView) return {};
    // Pending layout first, so that the texts stand where they will be shown.
    view()->layoutIfNeeded();
    return imageView->snapshotImage(ui::Screen::main().scale());
}
