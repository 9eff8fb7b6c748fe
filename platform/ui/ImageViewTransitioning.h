// ImageViewTransitioning: a screen that shows a picture another screen's picture can fly from or to. And
// TransitionAnimators: the animators that fly a picture between two screens, which the application installs at
// start-up (the viewer makes them), for the screens of the subsystems below the viewer; none installed, those
// screens take the platform's default transition.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ImageViewTransitioning {
public:
    virtual ~ImageViewTransitioning() = default;
    // The view the picture flies from or to.
    virtual std::shared_ptr<View> viewForAnimatedTransition() = 0;
    // The picture shown while it flies.
    virtual Image imageForAnimatedTransition() = 0;
    // How that view shows its picture.
    virtual ContentMode contentModeForAnimatedTransition() = 0;
};

// A flight of a picture from a view of one screen to a view of another. Each block finds its view when the
// flight starts and may write into the rectangle (the view's own coordinates, empty at first) the part of
// the view that shows the picture.
struct PictureFlight {
    using ViewBlock = std::function<std::shared_ptr<View>(base::Rect* rect)>;
    Image picture;
    ViewBlock fromView, toView;
    // Cropped: the picture fills the rectangle; otherwise it shows whole inside the view.
    bool fromViewIsCropped = false, toViewIsCropped = false;
    // The destination fades in under the flown picture.
    bool toViewFadeIn = false;
};

class TransitionAnimators {
public:
    using PictureFlightFactory = std::function<std::shared_ptr<ViewControllerAnimatedTransitioning>(const PictureFlight&)>;
    using ImageViewFactory = std::function<std::shared_ptr<ViewControllerAnimatedTransitioning>(
        const Image& picture, std::shared_ptr<View> fromView, ContentMode fromMode, std::shared_ptr<View> toView,
        ContentMode toMode)>;

    TransitionAnimators() = delete;
    // Start-up: the two kinds of flight.
    static void install(PictureFlightFactory pictureFlight, ImageViewFactory imageViewFlight);
    // A flight as described; none when nothing is installed.
    static std::shared_ptr<ViewControllerAnimatedTransitioning> pictureFlight(const PictureFlight& flight);
    // The picture of `from` flying from its view to the view of `to`; none when nothing is installed.
    static std::shared_ptr<ViewControllerAnimatedTransitioning> imageViewFlight(ImageViewTransitioning& from,
                                                                                ImageViewTransitioning& to);
};

}  // namespace ui
