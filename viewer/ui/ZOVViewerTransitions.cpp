#include "viewer/ui/ZOVViewerTransitions.h"

#include "platform/ui/ImageViewTransitioning.h"
#include "viewer/ui/ImageViewTransitionAnimator.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

void installViewerTransitions() {
    ui::TransitionAnimators::install(
        [](const ui::PictureFlight& flight) -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
            auto animator = std::make_shared<ZOVPhotoViewTransitionAnimator>();
            animator->setPhoto(flight.picture);
            animator->setGetFromViewBlock(flight.fromView);
            animator->setGetToViewBlock(flight.toView);
            animator->setFromViewIsCropped(flight.fromViewIsCropped);
            animator->setToViewIsCropped(flight.toViewIsCropped);
            animator->setToViewFadeInAnimation(flight.toViewFadeIn);
            return animator;
        },
        [](const ui::Image& picture, std::shared_ptr<ui::View> fromView, ui::ContentMode fromMode,
           std::shared_ptr<ui::View> toView,
           ui::ContentMode toMode) -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
            return std::make_shared<ImageViewTransitionAnimator>(picture, std::move(fromView), fromMode,
                                                                 std::move(toView), toMode);
        });
}
