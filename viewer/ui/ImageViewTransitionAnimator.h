// ImageViewTransitionAnimator: the transition between the editor and the tool screens it presents: a
// copy of an image flies from the presenting screen's image view to the presented screen's (and back),
// while the presented screen fades in (on the way back: out, over the presenter's view, which stays where
// it is); then the copy fades away over the real image view.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

class ImageViewTransitionAnimator : public ui::ViewControllerAnimatedTransitioning,
                                    public std::enable_shared_from_this<ImageViewTransitionAnimator> {
public:
    static constexpr double kDuration = 0.25;

    // Content modes are the views' (only aspect fit is treated specially).
    ImageViewTransitionAnimator(ui::Image image, std::shared_ptr<ui::View> fromView, ui::ContentMode fromContentMode,
                                std::shared_ptr<ui::View> toView, ui::ContentMode toContentMode);

    const std::shared_ptr<ui::ImageView>& flyingView() const { return flyingView_; }
    base::Rect sourceRect() const { return sourceRect_; }
    base::Rect destinationRect() const { return destinationRect_; }

    double transitionDuration(ui::ViewControllerContextTransitioning& context) override;
    // A context without a destination controller or view completes at once, unanimated.
    void animateTransition(ui::ViewControllerContextTransitioning& context) override;

private:
    base::Rect rectIn(const ui::View& container, const std::shared_ptr<ui::View>& view, ui::ContentMode mode) const;

    ui::Image image_;
    std::shared_ptr<ui::View> fromImageView_, toImageView_;
    ui::ContentMode fromContentMode_, toContentMode_;
    std::shared_ptr<ui::ImageView> flyingView_;
    base::Rect sourceRect_, destinationRect_;
};
