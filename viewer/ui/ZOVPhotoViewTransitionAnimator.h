// ZOVPhotoViewTransitionAnimator: the zoom transition between two screens that show the same photo: a
// copy of the photo flies from where the source screen shows it to where the destination shows it,
// while the source fades out and the destination fades in. Callers configure one instance per
// transition with the photo, two blocks that find the views when the flight starts, and three flags.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

class ZOVPhotoViewTransitionAnimator : public ui::ViewControllerAnimatedTransitioning,
                                       public std::enable_shared_from_this<ZOVPhotoViewTransitionAnimator> {
public:
    // Returns the view that shows the photo and may write into the rect (the view's own coordinates) the
    // part of it that shows the photo; the rect starts empty.
    using ViewBlock = std::function<std::shared_ptr<ui::View>(base::Rect* rect)>;

    ZOVPhotoViewTransitionAnimator() = default;
    ~ZOVPhotoViewTransitionAnimator() override;

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    const ui::Image& photo() const { return photo_; }
    // A photo set while the flight runs takes the flying view's place at once.
    void setPhoto(const ui::Image& photo);
    // Called once when the transition ends (or the animator goes before it): ends the request of a
    // photo that has not come.
    void setPhotoRequestCancel(std::function<void()> cancel) { photoRequestCancel_ = std::move(cancel); }
    void setGetFromViewBlock(ViewBlock block) { getFromViewBlock_ = std::move(block); }
    void setGetToViewBlock(ViewBlock block) { getToViewBlock_ = std::move(block); }
    const ViewBlock& getFromViewBlock() const { return getFromViewBlock_; }
    const ViewBlock& getToViewBlock() const { return getToViewBlock_; }
    // Cropped: the rect shows the photo filling it; otherwise the photo shows whole inside the view.
    bool fromViewIsCropped() const { return fromViewIsCropped_; }
    void setFromViewIsCropped(bool cropped) { fromViewIsCropped_ = cropped; }
    bool toViewIsCropped() const { return toViewIsCropped_; }
    void setToViewIsCropped(bool cropped) { toViewIsCropped_ = cropped; }
    // After the flight the flown photo fades out over 0.3 s instead of going at once.
    bool toViewFadeInAnimation() const { return toViewFadeInAnimation_; }
    void setToViewFadeInAnimation(bool fade) { toViewFadeInAnimation_ = fade; }
    void setAnimationEndedBlock(std::function<void()> block) { animationEndedBlock_ = std::move(block); }

    // The flying view while the transition runs (tests).
    const std::shared_ptr<ui::ImageView>& flyingView() const { return flyingView_; }
    // Where the flight started and ends, in the container (tests).
    base::Rect sourceRect() const { return sourceRect_; }
    base::Rect destinationRect() const { return destinationRect_; }

    double transitionDuration(ui::ViewControllerContextTransitioning& context) override;
    void animateTransition(ui::ViewControllerContextTransitioning& context) override;
    void animationEnded(bool transitionCompleted) override;

private:
    void fly(ui::ViewControllerContextTransitioning& context);
    // Puts the destination screen's view back where it was before the flight, when it came from elsewhere.
    void returnToView(ui::ViewControllerContextTransitioning& context);

    double duration_ = 0.3;
    ui::Image photo_;
    ViewBlock getFromViewBlock_, getToViewBlock_;
    bool fromViewIsCropped_ = false, toViewIsCropped_ = false, toViewFadeInAnimation_ = false;
    std::function<void()> animationEndedBlock_;
    std::function<void()> photoRequestCancel_;
    std::shared_ptr<ui::ImageView> flyingView_;
    base::Rect sourceRect_, destinationRect_;
    std::optional<std::pair<std::weak_ptr<ui::View>, std::size_t>> placeOfToView_;
};
