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
    if (!view) return {};
    base::Rect rect = view->convertRectToView(view->bounds(), &container);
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
    toView->setAlpha(0);
    toView->setFrame(context.finalFrameForViewController(*to));
    toView->layoutIfNeeded();
    container->addSubview(to->view());

    sourceRect_ = rectIn(*container, fromImageView_, fromContentMode_);
    destinationRect_ = rectIn(*container, toImageView_, toContentMode_);
    flyingView_ = std::make_shared<ui::ImageView>(image_);
    flyingView_->setFrame(sourceRect_);
    flyingView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    flyingView_->setClipsToBounds(true);
    flyingView_->setBackgroundColor(ui::Color::clear());
    flyingView_->setAutoresizingMask(ui::Autoresizing::None);
    container->addSubview(flyingView_);
    if (fromImageView_) fromImageView_->setAlpha(0);
    if (toImageView_) toImageView_->setAlpha(0);

    auto self = shared_from_this();
    auto* contextPointer = &context;
    // The presenting controller keeps the context until it is completed.
    base::Queue::main().after(0.01, [self, contextPointer, toView] {
        auto flying = self->flyingView_;
        base::Rect destination = self->destinationRect_;
        ui::View::animate(
            kDuration,
            [flying, toView, destination] {
                flying->setFrame(destination);
                toView->setAlpha(1);
            },
            [self, contextPointer, flying](bool) {
                if (self->fromImageView_) self->fromImageView_->setAlpha(1);
                if (self->toImageView_) self->toImageView_->setAlpha(1);
                ui::View::animate(
                    kDuration, [flying] { flying->setAlpha(0); },
                    [contextPointer, flying](bool) {
                        flying->removeFromSuperview();
                        contextPointer->completeTransition(!contextPointer->transitionWasCancelled());
                    });
            });
    });
}
