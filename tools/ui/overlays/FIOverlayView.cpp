/*
 * Moves an overlay's alpha, at once or animated, and runs its auto-hide timer. The hidden flag and
 * alpha are separate states: setOverlayIsHidden changes both, while the show, hide and timer paths
 * change alpha alone, so an overlay faded out by the timer still keeps its flag. Construction
 * leaves the view transparent and flagged hidden until initialize starts the fade in.
 */
#include "tools/ui/overlays/FIOverlayView.h"

#include "tools/core/overlays/OverlayValueRules.h"

FIOverlayView::FIOverlayView(const base::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    setAlpha(0);
    setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    overlayIsHidden_ = true;
}

void FIOverlayView::initialize() {
    animateAlpha(1.0, kFadeInDuration);
    didInitialize();
}

FIOverlayView::~FIOverlayView() {
    autoHideTimer_.cancel();
}

void FIOverlayView::setOverlayIsHidden(bool hidden) {
    // An equal flag returns before alpha is touched, so this call can't bring back an overlay that
    // only the timer faded.
    if (hidden == overlayIsHidden_) return;
    overlayIsHidden_ = hidden;
    setAlpha(hidden ? overlayrules::kHiddenAlpha : shownAlpha());
}

void FIOverlayView::showOverlayAnimated(bool animated) {
    if (animated)
        animateAlpha(1.0, kHideDuration);
    else
        setAlpha(1.0);
}

void FIOverlayView::hideOverlayAnimated(bool animated) {
    if (animated)
        animateAlpha(overlayrules::kHiddenAlpha, kHideDuration);
    else
        setAlpha(overlayrules::kHiddenAlpha);
}

void FIOverlayView::setAutoHideTimer() {
    if (!autoHideEnabled_) return;
    // Arming again restarts the full delay.
    autoHideTimer_.cancel();
    // The weak pointer keeps a pending timer from prolonging the overlay's life.
    std::weak_ptr<View> weak = weak_from_this();
    autoHideTimerPending_ = true;
    autoHideTimer_ = base::Queue::main().after(kAutoHideDelay, [weak] {
        if (auto self = std::static_pointer_cast<FIOverlayView>(weak.lock())) self->autoHideTimerFired();
    });
}

void FIOverlayView::autoHideTimerFired() {
    autoHideTimerPending_ = false;
    hideOverlayAnimated(true);
}

base::Rect FIOverlayView::displayRect() const {
    if (auto provider = dataProvider()) return provider->imageDisplayRectForOverlayView(*this);
    return bounds();
}

void FIOverlayView::animateAlpha(double alpha, double duration, double delay) {
    ui::AnimationOptions options;
    options.allowUserInteraction = true;
    ui::View::animate(duration, delay, options, [this, alpha] { setAlpha(alpha); });
}
