/*
 * Keeps two factories supplied by the application in one mutex-guarded, process-wide slot and asks
 * them for animators. Installing replaces both under a single lock. A request copies its factory
 * out under the lock and runs the copy afterwards, and an empty factory gives null, which callers
 * must expect.
 */
#include "platform/ui/ImageViewTransitioning.h"

#include <mutex>

namespace ui {

namespace {

struct Installed {
    std::mutex mutex;
    TransitionAnimators::PictureFlightFactory pictureFlight;
    TransitionAnimators::ImageViewFactory imageViewFlight;
};

Installed& installed() {
    static Installed factories;
    return factories;
}

}  // namespace

void TransitionAnimators::install(PictureFlightFactory pictureFlight, ImageViewFactory imageViewFlight) {
    std::lock_guard lock(installed().mutex);
    installed().pictureFlight = std::move(pictureFlight);
    installed().imageViewFlight = std::move(imageViewFlight);
}

std::shared_ptr<ViewControllerAnimatedTransitioning> TransitionAnimators::pictureFlight(const PictureFlight& flight) {
    PictureFlightFactory factory;
    {
        // The inner scope releases the mutex before the factory runs. std::mutex is not recursive,
        // so a factory that came back to this class with the lock held would deadlock.
        std::lock_guard lock(installed().mutex);
        factory = installed().pictureFlight;
    }
    return factory ? factory(flight) : nullptr;
}

std::shared_ptr<ViewControllerAnimatedTransitioning> TransitionAnimators::imageViewFlight(ImageViewTransitioning& from,
                                                                                         ImageViewTransitioning& to) {
    ImageViewFactory factory;
    {
        std::lock_guard lock(installed().mutex);
        factory = installed().imageViewFlight;
    }
    if (!factory) return nullptr;
    return factory(from.imageForAnimatedTransition(), from.viewForAnimatedTransition(),
                   from.contentModeForAnimatedTransition(), to.viewForAnimatedTransition(),
                   to.contentModeForAnimatedTransition());
}

}  // namespace ui
