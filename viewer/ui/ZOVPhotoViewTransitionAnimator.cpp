/*
 * Runs the flight in stages that share one context. animateTransition puts a hidden photo copy and
 * the transparent destination view into the container, then waits 0.01 s. fly asks the two blocks
 * for their views, turns both rects into container coordinates and animates between them. Its
 * completion restores the hidden views, fades the copy out, returns the destination view to its
 * old parent and only then completes the transition. The photo may be replaced at any stage, as
 * photo_ feeds the flying view when it is made, when the flight starts and on each setPhoto.
 */
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

#include <algorithm>
#include <utility>

#include "platform/base/Queue.h"
#include "viewer/core/ViewerGeometry.h"

namespace {

constexpr double kStartDelay = 0.01;
constexpr double kFadeOutDuration = 0.3;

}  // namespace

ZOVPhotoViewTransitionAnimator::~ZOVPhotoViewTransitionAnimator() {
    // The exchange empties the member before the call, so the cancel block runs at most once,
    // whether the transition's end or the destructor gets to it first.
    if (auto cancel = std::exchange(photoRequestCancel_, nullptr)) cancel();
}

void ZOVPhotoViewTransitionAnimator::setPhoto(const ui::Image& photo) {
    photo_ = photo;
    // Before animateTransition there is no flying view; the photo is then only stored and picked
    // up when the view is made.
    if (flyingView_) flyingView_->setImage(photo_);
}

double ZOVPhotoViewTransitionAnimator::transitionDuration(ui::ViewControllerContextTransitioning&) { return duration_; }

void ZOVPhotoViewTransitionAnimator::animateTransition(ui::ViewControllerContextTransitioning& context) {
    auto container = context.containerView();
    auto from = context.viewControllerForKey(ui::ViewControllerContextTransitioning::Key::From);
    auto to = context.viewControllerForKey(ui::ViewControllerContextTransitioning::Key::To);
    // Until the flight begins the container stays clear, so that the screen beneath (and the photo on it)
    // shows: the new screen's first layout can hold the thread a while, and a backdrop put up now would
    // leave the window black meanwhile.
    flyingView_ = std::make_shared<ui::ImageView>(photo_);
    flyingView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    flyingView_->setClipsToBounds(true);
    flyingView_->setHidden(true);
    container->addSubview(flyingView_);
    placeOfToView_.reset();
    if (to) {
        auto toView = to->view();
        // A screen that is presented over stays in its place under the presentation; on the way back its
        // view flies in the container and is put back there when the flight is over.
        auto place = toView->superview();
        // The index must be read before insertSubviewBelow moves the view out of its old parent. A
        // view with no parent, or already in the container, records no place and stays where the
        // transition leaves it.
        if (place && place != container) {
            const auto& siblings = place->subviews();
            auto index = std::size_t(std::find(siblings.begin(), siblings.end(), toView) - siblings.begin());
            placeOfToView_ = std::make_pair(std::weak_ptr<ui::View>(place), index);
        }
        // Fully transparent until the flight's animation raises it to 1; the frame is already
        // final, so the blocks in fly can measure views inside it.
        toView->setAlpha(0);
        toView->setFrame(context.finalFrameForViewController(*to));
        container->insertSubviewBelow(toView, flyingView_);
    }
    // The strong reference keeps the animator alive through the delay, even if its owner lets go
    // of it.
    auto self = shared_from_this();
    auto* contextPointer = &context;
    // The controller running the transition keeps the context until it is completed.
    base::Queue::main().after(kStartDelay, [self, contextPointer] { self->fly(*contextPointer); });
}

void ZOVPhotoViewTransitionAnimator::fly(ui::ViewControllerContextTransitioning& context) {
    auto container = context.containerView();
    auto from = context.viewControllerForKey(ui::ViewControllerContextTransitioning::Key::From);
    auto to = context.viewControllerForKey(ui::ViewControllerContextTransitioning::Key::To);
    // With no photo to fly, nor one on its way (a page whose picture has not come yet), the new screen
    // fades in over the old one, which stays: no black backdrop with nothing on it.
    const bool flies = !photo_.isNull() || photoRequestCancel_;
    // The container takes the source's colour here and changes to the destination's during the
    // flight, so the backdrop behind the two fading screens passes from one to the other.
    if (flies && from && from->isViewLoaded()) container->setBackgroundColor(from->view()->backgroundColor());
    flyingView_->setImage(photo_);
    flyingView_->setHidden(false);

    // A null rect means that the block wrote none; the view's whole bounds are then used instead.
    base::Rect fromRect = base::Rect::null(), toRect = base::Rect::null();
    std::shared_ptr<ui::View> fromView = getFromViewBlock_ ? getFromViewBlock_(&fromRect) : nullptr;
    std::shared_ptr<ui::View> toView = getToViewBlock_ ? getToViewBlock_(&toRect) : nullptr;
    // Both states are read before either view is hidden. If the two blocks return the same view,
    // reading the second state later would find it hidden and leave it so after the flight.
    bool fromHidden = fromView && fromView->isHidden(), toHidden = toView && toView->isHidden();
    if (fromView) fromView->setHidden(true);
    if (toView) toView->setHidden(true);

    auto empty = [](const base::Rect& rect) { return rect.isNull() || rect.isEmpty(); };
    if (empty(fromRect)) fromRect = fromView ? fromView->bounds() : base::Rect{};
    if (fromView) fromRect = fromView->convertRectToView(fromRect, container.get());
    if (empty(toRect)) {
        if (toView) {
            toRect = toView->convertRectToView(toView->bounds(), container.get());
        } else {
            // With no view to land on, the photo shrinks to a point in the middle of the
            // destination screen: a frame of 375 by 667 at the origin gives {187.5, 333.5, 0, 0}.
            base::Point centre = to && to->isViewLoaded() ? to->view()->frame().center() : base::Point{};
            toRect = {centre.x, centre.y, 0, 0};
        }
    } else if (toView) {
        toRect = toView->convertRectToView(toRect, container.get());
    }
    base::Size photoSize = photo_.isNull() ? base::Size{} : photo_.size();
    // Uncropped ends keep only the centre of the rect; the size is the photo fitted into the
    // view's bounds. A 1200 by 900 photo in a 300 by 300 view thus flies as 300 by 225.
    if (!fromViewIsCropped_)
        fromRect = ViewerGeometry::aspectFitRect(photoSize, fromRect.center(),
                                                 fromView ? fromView->bounds().size : base::Size{});
    if (!toViewIsCropped_)
        toRect = ViewerGeometry::aspectFitRect(photoSize, toRect.center(), toView ? toView->bounds().size : base::Size{});
    sourceRect_ = fromRect;
    destinationRect_ = toRect;
    flyingView_->setFrame(fromRect);

    auto self = shared_from_this();
    // Null when nothing flies, so that the old screen is neither faded out nor touched by the
    // completion.
    auto fromControllerView = flies && from && from->isViewLoaded() ? from->view() : nullptr;
    auto toControllerView = to && to->isViewLoaded() ? to->view() : nullptr;
    auto* contextPointer = &context;
    ui::View::animate(
        duration_, 0, ui::AnimationOptions::withCurve(ui::AnimationCurve::EaseInOut),
        [&] {
            flyingView_->setFrame(toRect);
            if (fromControllerView) fromControllerView->setAlpha(0);
            if (toControllerView) toControllerView->setAlpha(1);
            if (toControllerView && flies) container->setBackgroundColor(toControllerView->backgroundColor());
            contextPointer->animateAlongside();
        },
        [self, fromView, toView, fromHidden, toHidden, fromControllerView, contextPointer](bool) {
            // Puts back the state found before the flight instead of simply showing the views, as
            // one may have been hidden already.
            if (fromView) fromView->setHidden(fromHidden);
            if (toView) toView->setHidden(toHidden);
            auto flying = self->flyingView_;
            // A duration of 0 removes the copy without a fade but still goes through the same
            // completion, so the transition ends in one place.
            ui::View::animate(
                self->toViewFadeInAnimation_ ? kFadeOutDuration : 0, [flying] { flying->setAlpha(0); },
                [self, flying, fromControllerView, contextPointer](bool) {
                    flying->removeFromSuperview();
                    // This has to come before completeTransition, since the context is only kept
                    // until then. The source's alpha returns to 1 last, so that its view is not
                    // still transparent when it is shown again.
                    self->returnToView(*contextPointer);
                    contextPointer->completeTransition(!contextPointer->transitionWasCancelled());
                    if (fromControllerView) fromControllerView->setAlpha(1);
                });
        });
}

void ZOVPhotoViewTransitionAnimator::returnToView(ui::ViewControllerContextTransitioning& context) {
    auto placement = std::exchange(placeOfToView_, std::nullopt);
    auto place = placement ? placement->first.lock() : nullptr;
    auto to = context.viewControllerForKey(ui::ViewControllerContextTransitioning::Key::To);
    if (!place || !to || !to->isViewLoaded()) return;
    // The old parent may have lost subviews meanwhile: a recorded index of 3 with only 2 left
    // becomes 2, on top of them.
    place->insertSubview(to->view(), std::min(placement->second, place->subviews().size()));
}

void ZOVPhotoViewTransitionAnimator::animationEnded(bool) {
    if (auto cancel = std::exchange(photoRequestCancel_, nullptr)) cancel();
    if (animationEndedBlock_) animationEndedBlock_();
}
