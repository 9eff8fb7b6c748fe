/*
 * Flies a copy of a picture from one image view to another while the screens behind it cross over.
 * animateTransition first decides which screen fades, then lays out and adds an incoming screen,
 * then measures both image views in the container's coordinates, because the destination is only
 * right after layout. The real image views stay invisible while the copy moves, and come back just
 * before the copy fades away. The context is completed after that second fade, and the animation
 * blocks hold the animator until then.
 */
#include "viewer/ui/ImageViewTransitionAnimator.h"

#include "platform/base/Queue.h"
#include "viewer/core/ViewerGeometry.h"

ImageViewTransitionAnimator::ImageViewTransitionAnimator(ui::Image image, std::shared_ptr<ui::View> fromView,
                                                         ui::ContentMode fromContentMode,
                                                         std::shared_ptr<ui::View> toView,
                                                         ui::ContentMode toContentMode)
    : image_(std::move(image)),
      fromImageView_(std::move(fromView)),
      toImageView_(std::move(toView)),
      fromContentMode_(fromContentMode),
      toContentMode_(toContentMode) {}

double ImageViewTransitionAnimator::transitionDuration(ui::ViewControllerContextTransitioning&) { return kDuration; }

base::Rect ImageViewTransitionAnimator::rectIn(const ui::View& container, const std::shared_ptr<ui::View>& view,
                                               ui::ContentMode mode) const {
    // Without a view the rect is empty, so the copy starts from or shrinks to nothing at the
    // container's origin.
    if (!view) return {};
    base::Rect rect = view->convertRectToView(view->bounds(), &container);
    // With aspect fit the picture covers only part of its view: a 400x300 picture in a 200x200
    // view fills 200x150. The copy has to match that part, not the whole bounds, or it would jump
    // at either end.
    if (mode != ui::ContentMode::ScaleAspectFit) return rect;
    base::Size size = image_.isNull() ? base::Size{} : image_.size();
    return ViewerGeometry::aspectFitRect(size, rect.center(), view->bounds().size);
}

void ImageViewTransitionAnimator::animateTransition(ui::ViewControllerContextTransitioning& context) {
    auto container = context.containerView();
    auto to = context.viewControllerForKey(ui::ViewControllerContextTransitioning::Key::To);
    auto toView = context.viewForKey(ui::ViewControllerContextTransitioning::Key::To);
    if (!to || !container) {
        context.completeTransition(!context.transitionWasCancelled());
        return;
    }
    if (!toView) toView = to->view();
    // A presenter's view stays where it is under the presentation being dismissed (the container goes
    // when the transition ends): the screen going away fades out over it. A screen coming up fades in.
    const bool uncovered = toView->window() && toView->superview() != container;
    std::shared_ptr<ui::View> fadingView = toView;
    if (uncovered) {
        auto from = context.viewControllerForKey(ui::ViewControllerContextTransitioning::Key::From);
        fadingView = context.viewForKey(ui::ViewControllerContextTransitioning::Key::From);
        if (!fadingView && from && from->isViewLoaded()) fadingView = from->view();
    } else {
        // The incoming screen is made transparent before it is added, so it is not seen for a
        // moment ahead of its fade. The layout pass must come before the rects are measured below.
        toView->setAlpha(0);
        toView->setFrame(context.finalFrameForViewController(*to));
        toView->layoutIfNeeded();
        container->addSubview(toView);
    }

    sourceRect_ = rectIn(*container, fromImageView_, fromContentMode_);
    destinationRect_ = rectIn(*container, toImageView_, toContentMode_);
    flyingView_ = std::make_shared<ui::ImageView>(image_);
    flyingView_->setFrame(sourceRect_);
    // Aspect fill with clipping keeps the copy covering its frame while the frame changes shape
    // between source and destination.
    flyingView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    flyingView_->setClipsToBounds(true);
    flyingView_->setBackgroundColor(ui::Color::clear());
    flyingView_->setAutoresizingMask(ui::Autoresizing::None);
    container->addSubview(flyingView_);
    if (fromImageView_) fromImageView_->setAlpha(0);
    if (toImageView_) toImageView_->setAlpha(0);

    auto self = shared_from_this();
    // The context is captured as a bare pointer, so nothing may use it after completeTransition.
    auto* contextPointer = &context;
    // The presenting controller keeps the context until it is completed.
    base::Queue::main().after(0.01, [self, contextPointer, fadingView, uncovered] {
        auto flying = self->flyingView_;
        base::Rect destination = self->destinationRect_;
        ui::View::animate(
            kDuration,
            [flying, fadingView, destination, uncovered, contextPointer] {
                flying->setFrame(destination);
                if (fadingView) fadingView->setAlpha(uncovered ? 0 : 1);
                contextPointer->animateAlongside();
            },
            [self, contextPointer, flying, fadingView, uncovered](bool) {
                if (self->fromImageView_) self->fromImageView_->setAlpha(1);
                if (self->toImageView_) self->toImageView_->setAlpha(1);
                // The copy fades in a second animation of the same length, so completion comes
                // about 0.01 + 0.25 + 0.25 = 0.51 s after the start.
                ui::View::animate(
                    kDuration, [flying] { flying->setAlpha(0); },
                    [contextPointer, flying, fadingView, uncovered](bool) {
                        flying->removeFromSuperview();
                        contextPointer->completeTransition(!contextPointer->transitionWasCancelled());
                        // The screen that went away is whole again should it come back.
                        if (uncovered && fadingView) fadingView->setAlpha(1);
                    });
            });
    });
}
