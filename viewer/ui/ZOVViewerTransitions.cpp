/*
 * Builds the two kinds of picture animator and registers them as factories with the platform's
 * transition hook, so code that starts a transition can get one without naming the viewer's
 * classes. One kind is configured from a flight description through setters, the other gets
 * everything in its constructor. Each request makes a new animator, so no state passes from one
 * transition to the next.
 */
#include "viewer/ui/ZOVViewerTransitions.h"

#include "viewer/ui/ImageViewTransitionAnimator.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

std::shared_ptr<ZOVPhotoViewTransitionAnimator> makePictureFlightAnimator(const ui::PictureFlight& flight) {
    auto animator = std::make_shared<ZOVPhotoViewTransitionAnimator>();
    animator->setPhoto(flight.picture);
    // Both view getters and both cropping flags come straight from the flight, so each end of the
    // transition is described separately.
    animator->setGetFromViewBlock(flight.fromView);
    animator->setGetToViewBlock(flight.toView);
    animator->setFromViewIsCropped(flight.fromViewIsCropped);
    animator->setToViewIsCropped(flight.toViewIsCropped);
    animator->setToViewFadeInAnimation(flight.toViewFadeIn);
    return animator;
}

std::shared_ptr<ImageViewTransitionAnimator> makeImageViewFlightAnimator(const ui::Image& picture,
                                                                         std::shared_ptr<ui::View> fromView,
                                                                         ui::ContentMode fromMode,
                                                                         std::shared_ptr<ui::View> toView,
                                                                         ui::ContentMode toMode) {
    // The views arrive by value and are moved on, so no extra reference to them stays behind in
    // this function.
    return std::make_shared<ImageViewTransitionAnimator>(picture, std::move(fromView), fromMode, std::move(toView),
                                                         toMode);
}

void installViewerTransitions() {
    // The lambdas capture nothing, so they stay valid however long the hook keeps them. Their
    // declared return type turns each concrete animator into the shared interface.
    ui::TransitionAnimators::install(
        [](const ui::PictureFlight& flight) -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
            return makePictureFlightAnimator(flight);
        },
        [](const ui::Image& picture, std::shared_ptr<ui::View> fromView, ui::ContentMode fromMode,
           std::shared_ptr<ui::View> toView,
           ui::ContentMode toMode) -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
            return makeImageViewFlightAnimator(picture, std::move(fromView), fromMode, std::move(toView), toMode);
        });
}
